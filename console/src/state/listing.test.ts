import { describe, expect, it } from "vitest";
import { columnsOf, filePath, indexListing, listingFrom, listingOf, type Listing, type ListingColumns } from "./listing";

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
    ["more online-only files than files", { online_only: 3 }],
    ["a negative online-only count", { online_only: -1 }],
    ["a fractional online-only count", { online_only: 0.5 }],
  ])("refuses %s", (_, change) => {
    expect(() => indexListing({ ...good, ...change })).toThrow();
  });
});

describe("listingFrom", () => {
  const records = [
    { path: "Rock/Album/01.mp3", size: 5, last_modified: 10_000 },
    { path: "cover.jpg", size: 1, last_modified: 20_000 },
  ];
  const paths = (listing: Listing) => Array.from({ length: listing.folder.length }, (_, index) => filePath(listing, index));

  it("takes the columns asked for and the plain records alike", () => {
    const fromColumns = listingFrom(columnsOf(records));
    const fromRecords = listingFrom(records);
    for (const listing of [fromColumns, fromRecords]) {
      expect(paths(listing)).toEqual(["Rock/Album/01.mp3", "cover.jpg"]);
      expect([listing.size, listing.last_modified]).toEqual([[5, 1], [10_000, 20_000]]);
    }
    expect(listingFrom([]).folder).toEqual([]);
  });

  it("counts the online-only files the columns name, and none for records or an older host's columns", () => {
    expect(listingFrom({ ...columnsOf(records), online_only: 2 }).online_only).toBe(2);
    expect(listingFrom({ ...columnsOf(records), online_only: 0 }).online_only).toBe(0);
    expect(listingFrom(columnsOf(records)).online_only).toBe(0);
    expect(listingFrom(records).online_only).toBe(0);
  });

  it.each<[string, unknown]>([
    ["null", null],
    ["a text", "can't list files"],
    ["an object of another shape", { files: [] }],
    ["a record without a path", [{ size: 1, last_modified: 0 }]],
    ["a record with a size as text", [{ path: "a.mp3", size: "1", last_modified: 0 }]],
    ["a record that is null", [null]],
    ["columns with a size as text", { ...columnsOf(records), size: ["5", 1] }],
    ["columns without names", { ...columnsOf(records), name: undefined }],
    ["columns whose folder index is no number", { ...columnsOf(records), folder: ["0", 1] }],
    ["columns with an online-only count as text", { ...columnsOf(records), online_only: "2" }],
    ["columns with a null online-only count", { ...columnsOf(records), online_only: null }],
  ])("refuses %s with the malformed-listing text", (_, answer) => {
    expect(() => listingFrom(answer)).toThrow("the file listing is malformed");
  });
});
