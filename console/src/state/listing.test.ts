import { describe, expect, it } from "vitest";
import { columnsOf, filePath, indexListing, listingOf, type ListingColumns } from "./listing";

describe("listing columns", () => {
  it("give back every path, in order, with its folder named once", () => {
    const paths = ["cover.jpg", "Rock/Album/01 a.mp3", "Rock/Album/sub/x.lrc", "Rock/Album/02 b.mp3", "Jóga/ü.flac"];
    const columns = columnsOf(paths.map((path, index) => ({ path, size: index, last_modified: 10 * index })));
    expect(columns.folders).toEqual(["", "Rock/Album/", "Rock/Album/sub/", "Jóga/"]);
    const listing = indexListing(columns);
    expect(Array.from({ length: listing.folder.length }, (_, index) => filePath(listing, index))).toEqual(paths);
    expect(listingOf([]).folder).toEqual([]);
  });

  const good: ListingColumns = { folders: ["", "A/"], folder: [0, 1], name: "x.mp3/y.mp3", size: [1, 2], last_modified: [3, 4] };
  it.each<[string, Partial<ListingColumns>]>([
    ["a name too few", { name: "x.mp3" }],
    ["a name too many", { name: "x.mp3/y.mp3/z.mp3" }],
    ["names without files", { folder: [], size: [], last_modified: [] }],
    ["a size column of another length", { size: [1] }],
    ["a time column of another length", { last_modified: [3, 4, 5] }],
    ["a folder index past the folders", { folder: [0, 2] }],
  ])("refuses %s", (_, change) => {
    expect(() => indexListing({ ...good, ...change })).toThrow();
  });
});
