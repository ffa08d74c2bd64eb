import { describe, expect, it } from "vitest";
import { applyNewSortField } from "./sort";
import { flattenRows, visibleTopLevelNodes } from "./visibleNodes";
import { buildTree } from "./tree";
import type { FileFilter, FileSort, ListedFile } from "./types";
import { listingOf } from "./listing";

const treeOf = (files: readonly ListedFile[] | undefined) => buildTree(files && listingOf(files));

const files: ListedFile[] = [
  { path: "Rock/Album/01.mp3", size: 5, last_modified: 3000 },
  { path: "rock/x.mp3", size: 9, last_modified: 1000 },
  { path: "Rockabilly/y.mp3", size: 5, last_modified: 2000 },
  { path: "Jazz/Rock/z.mp3", size: 1, last_modified: 4000 },
  { path: "Ambient/w.mp3", size: 5, last_modified: 500 },
];
const root = treeOf(files);
const ids = (nodes: { id: string }[]) => nodes.map((node) => node.id);
const byName: FileSort = { field: "name", order: "asc" };
const all: FileFilter = { term: "", show: "all" };

describe("applyNewSortField", () => {
  it.each([
    [{ field: "name", order: "asc" }, "size", { field: "size", order: "asc" }],
    [{ field: "size", order: "asc" }, "size", { field: "size", order: "desc" }],
    [{ field: "size", order: "desc" }, "size", { field: "size", order: "asc" }],
    [{ field: "date", order: "desc" }, "name", { field: "name", order: "asc" }],
  ] as const)("%j choosing %s -> %j", (sort, field, expected) => {
    expect(applyNewSortField(sort, field)).toEqual(expected);
  });
});

describe("visibleTopLevelNodes", () => {
  it.each([
    ["R", ["Rock/", "rock/", "Rockabilly/", "Jazz/", "Ambient/"]],
    ["Rock", ["Rock/", "Rockabilly/"]],
    ["abil", ["Rockabilly/"]],
  ])("term %s keeps %j, looking at top-level names only", (term, expected) => {
    const sortNone: FileSort = { field: "size", order: "asc" };
    const kept = ids(visibleTopLevelNodes(root, sortNone, { term, show: "all" }, []));
    expect(new Set(kept)).toEqual(new Set(expected));
  });

  it.each([
    ["all", [], 5],
    ["selected", [], 0],
    ["unselected", [], 5],
    ["selected", ["Rock/Album/"], 0],
    ["unselected", ["Rock/Album/"], 5],
    ["selected", ["Rock/", "Jazz/Rock/z.mp3"], 1],
  ] as const)("show %s with %j keeps %d", (show, selection, count) => {
    expect(visibleTopLevelNodes(root, byName, { term: "", show }, selection)).toHaveLength(count);
  });

  it.each([
    [{ field: "size", order: "asc" }, ["Jazz/", "Rock/", "Rockabilly/", "Ambient/", "rock/"]],
    [{ field: "size", order: "desc" }, ["rock/", "Ambient/", "Rockabilly/", "Rock/", "Jazz/"]],
    [{ field: "date", order: "asc" }, ["Ambient/", "rock/", "Rockabilly/", "Rock/", "Jazz/"]],
  ] as const)("sorts %j stably, reversing whole for desc", (sort, expected) => {
    expect(ids(visibleTopLevelNodes(root, sort, all, []))).toEqual(expected);
  });

  it("sorts names by the locale, not by code points", () => {
    const names = ids(visibleTopLevelNodes(root, byName, all, []));
    expect(names.indexOf("Ambient/")).toBe(0);
    expect(names.indexOf("Jazz/")).toBeLessThan(names.indexOf("rock/"));
  });
});

describe("flattenRows", () => {
  it("draws children of expanded folders only, in tree order, one level deeper", () => {
    const tree = treeOf([
      { path: "B/2/x.mp3", size: 1, last_modified: 0 },
      { path: "B/1/y.mp3", size: 9, last_modified: 0 },
      { path: "A/z.mp3", size: 1, last_modified: 0 },
    ]);
    const top = visibleTopLevelNodes(tree, { field: "size", order: "desc" }, all, []);
    const rows = flattenRows(top, ["B/", "B/2/", "A/gone/"]);
    expect(rows.map((row) => [row.node.id, row.depth])).toEqual([
      ["B/", 0], ["B/1/", 1], ["B/2/", 1], ["B/2/x.mp3", 2], ["A/", 0],
    ]);
  });
});
