import { defineConfig } from "vitest/config";

// Browser tests: one Chromium, run one file at a time on this small machine.
export default defineConfig({
  test: {
    include: ["tests/e2e/**/*.test.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // The machine may be busy: give polled expectations time before they fail.
    expect: { poll: { timeout: 15_000 } },
  },
});
