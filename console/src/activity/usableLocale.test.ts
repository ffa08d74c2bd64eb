import { describe, expect, it } from "vitest";
import { relativeTime } from "./relativeTime";
import { usableLocale } from "./usableLocale";

describe("usableLocale", () => {
  it.each([
    ["en-US", "en-US"],
    ["de_DE", undefined],
    ["C", undefined],
    ["", undefined],
    [undefined, undefined],
  ])("%s gives %s", (tag, expected) => {
    expect(usableLocale(tag)).toBe(expected);
  });

  it("keeps the formats working under the POSIX locale", () => {
    expect(() => relativeTime(0, 120_000, "C")).toThrow(RangeError);
    expect(relativeTime(0, 120_000, usableLocale("C"))).toMatch(/2/);
  });
});
