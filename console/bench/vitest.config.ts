import { defineConfig } from "vitest/config";

// The page bench: not part of the test suites; prints what it measured.
export default defineConfig({
  test: {
    include: ["bench/**/*.bench-run.ts"],
    testTimeout: 600_000,
    hookTimeout: 60_000,
    disableConsoleIntercept: true,
  },
});
