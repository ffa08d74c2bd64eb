import { defineConfig } from "vitest/config";

// Unit tests: the page's logic as plain functions, no DOM.
export default defineConfig({
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
