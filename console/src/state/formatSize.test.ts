import { describe, expect, it } from "vitest";
import { formatSize } from "./formatSize";

describe("formatSize", () => {
  it.each([
    [0, 2, "0 B"], [1, 2, "1 B"], [999, 2, "999 B"], [1000, 2, "1 kB"], [1024, 2, "1.02 kB"],
    [1005, 2, "1.01 kB"], [1500, 2, "1.5 kB"], [999_500, 2, "999.5 kB"], [999_999, 2, "1 MB"],
    [123_456_789, 2, "123.46 MB"], [1_000_000_000, 2, "1 GB"], [10 ** 24, 2, "1 YB"], [2 * 10 ** 27, 2, "2000 YB"],
    [1499, 0, "1 kB"], [1500, 0, "2 kB"], [999_500, 0, "1 MB"], [999, 0, "999 B"],
  ])("%d bytes with %d decimals -> %s", (bytes, decimals, expected) => {
    expect(formatSize(bytes, decimals)).toBe(expected);
  });
});
