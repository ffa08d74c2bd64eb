import { describe, expect, it } from "vitest";
import { formatModifiedTime } from "./formatModifiedTime";

describe("formatModifiedTime", () => {
  it.each([
    [new Date(2024, 2, 9, 0, 0).getTime(), "2024-03-09"],
    [new Date(2024, 2, 9, 23, 59).getTime(), "2024-03-09"],
    [new Date(2023, 11, 31, 12).getTime(), "2023-12-31"],
    [new Date(1999, 0, 1).setFullYear(999), "0999-01-01"],
  ])("%d -> %s in local time", (time, expected) => expect(formatModifiedTime(time)).toBe(expected));
});
