import { describe, expect, it } from "vitest";
import { folderDisplayName } from "./folderDisplayName";

describe("folderDisplayName", () => {
  it.each([
    ["/home/ana/Music", "Music"],
    ["C:\\", "C:\\"],
    ["D:\\Audio\\Lossless", "Lossless"],
    ["/", "/"],
    ["\\\\server\\share\\Music", "Music"],
  ])("%s -> %s", (path, expected) => expect(folderDisplayName(path)).toBe(expected));
});
