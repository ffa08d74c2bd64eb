import { describe, expect, it } from "vitest";
import { foundFrom } from "./listingProgress";
import { folderMissing, folderReportFrom } from "./sourceFolder";

describe("folderReportFrom", () => {
  it.each([
    [{ path: "/m", found: false }, { path: "/m", found: false }],
    [{ path: "D:\\Music", found: true }, { path: "D:\\Music", found: true }],
    [{ path: "/m", found: "no" }, undefined],
    [{ found: false }, undefined],
    [null, undefined],
  ])("%j -> %j", (payload, expected) => expect(folderReportFrom(payload)).toEqual(expected));
});

describe("folderMissing", () => {
  it.each([
    [{ path: "/m", found: false }, "/m", true],
    [{ path: "/m", found: true }, "/m", false],
    [{ path: "/old", found: false }, "/m", false],
    [{ path: "", found: false }, "", false],
    [undefined, "/m", false],
  ])("report %j for folder %j -> %s", (report, path, expected) => expect(folderMissing(report, path)).toBe(expected));
});

describe("foundFrom", () => {
  it.each([
    [{ found: 12345 }, 12345],
    [{ found: 0 }, 0],
    [{ found: -1 }, undefined],
    [{ found: 1.5 }, undefined],
    [{ found: "12" }, undefined],
    [undefined, undefined],
  ])("%j -> %j", (payload, expected) => expect(foundFrom(payload)).toBe(expected));
});
