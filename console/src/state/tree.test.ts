import { describe, expect, it } from "vitest";
import { buildTree, pathIsFile } from "./tree";
import { isFolder, type FolderNode, type ListedFile } from "./types";
import { listingOf } from "./listing";

const treeOf = (files: readonly ListedFile[] | undefined) => buildTree(files && listingOf(files));

const file = (path: string, size = 1, last_modified = 0): ListedFile => ({ path, size, last_modified });
const childNames = (folder: FolderNode) => [...folder.children.keys()];

describe("pathIsFile", () => {
  it.each([
    ["01.FLAC", true], ["cover.jpeg", true], ["song.lrc", true], ["a.opus", true], ["b.webp", true],
    ["Album", false], ["notes.txt", false], ["flac", false], ["Live.mp3", true], ["", false],
  ])("%s -> %s", (segment, expected) => expect(pathIsFile(segment)).toBe(expected));
});

describe("buildTree", () => {
  it.each([[undefined], [[]]])("gives an empty root for %j", (files) => {
    const root = treeOf(files);
    expect(root).toMatchObject({ id: "", name: "root", size: 0, modified: 0 });
    expect(childNames(root)).toEqual([]);
  });

  it("sums sizes and keeps the latest time in every folder", () => {
    const root = treeOf([file("Rock/Album/01.mp3", 5, 10), file("Rock/cover.jpg", 1, 20)]);
    const rock = root.children.get("Rock") as FolderNode;
    const album = rock.children.get("Album") as FolderNode;
    expect(root.size).toBe(6);
    expect(rock).toMatchObject({ id: "Rock/", size: 6, modified: 20 });
    expect(album).toMatchObject({ id: "Rock/Album/", size: 5, modified: 10 });
    expect(album.children.get("01.mp3")).toEqual({ id: "Rock/Album/01.mp3", name: "01.mp3", size: 5, modified: 10 });
    expect(isFolder(rock.children.get("cover.jpg")!)).toBe(false);
  });

  it.each([
    [["b/x.mp3", "a/x.mp3", "c/x.mp3"], ["b", "a", "c"]],
    [["Zed/x.mp3", "10/x.mp3", "2/x.mp3", "Abc/x.mp3"], ["2", "10", "Zed", "Abc"]],
    [["01/x.mp3", "0/x.mp3", "1/x.mp3"], ["0", "1", "01"]],
    [["4294967295/x.mp3", "4294967294/x.mp3", "a/x.mp3"], ["4294967294", "4294967295", "a"]],
    [["-1/x.mp3", "1.5/x.mp3", "7/x.mp3"], ["7", "-1", "1.5"]],
  ])("orders children %j as %j", (paths, expected) => {
    expect(childNames(treeOf(paths.map((p) => file(p))))).toEqual(expected);
  });

  it("treats a folder named like a file as a file at the current level", () => {
    const root = treeOf([file("Live.mp3/track.flac", 7, 30)]);
    expect(childNames(root)).toEqual(["Live.mp3", "track.flac"]);
    expect(root.children.get("Live.mp3")).toEqual({ id: "Live.mp3", name: "Live.mp3", size: 7, modified: 30 });
    expect(root.children.get("track.flac")).toEqual({ id: "track.flac", name: "track.flac", size: 7, modified: 30 });
  });

  it("orders nested children too", () => {
    const root = treeOf([file("A/b/x.mp3"), file("A/3/x.mp3"), file("A/1/x.mp3")]);
    expect(childNames(root.children.get("A") as FolderNode)).toEqual(["1", "3", "b"]);
  });
});

describe("buildTree with file-like folder names below the top level", () => {
  it.each([
    // [paths, expected children of A in order, size of A]
    [["A/Live.mp3/x.flac"], ["Live.mp3", "x.flac"], 2],
    [["A/b.mp3", "A/Live.mp3/x.flac", "A/c.mp3"], ["b.mp3", "Live.mp3", "x.flac", "c.mp3"], 4],
    [["A/B/Live.mp3/x.flac"], ["B"], 1],
  ])("%j", (paths, children, size) => {
    const root = treeOf(paths.map((p) => file(p)));
    const a = root.children.get("A") as FolderNode;
    expect(a.size).toBe(size);
    expect(childNames(a)).toEqual(children);
    expect(root.size).toBe(paths.length);
  });

  it("counts the nested folder twice for a file-like segment inside it", () => {
    const b = (treeOf([file("A/B/Live.mp3/x.flac", 3)]).children.get("A") as FolderNode).children.get("B") as FolderNode;
    expect(b.size).toBe(6);
    expect(childNames(b)).toEqual(["Live.mp3", "x.flac"]);
    expect(b.children.get("x.flac")!.id).toBe("A/B/x.flac");
  });
});

describe("buildTree child order and totals at every depth", () => {
  it.each([
    [["A/B/3/x.mp3", "A/B/b/x.mp3", "A/B/1/x.mp3"], ["1", "3", "b"]],
    [["x.mp3/B/9/c.flac", "B/2/d.flac", "B/z/e.flac"], ["2", "9", "z"]],
  ])("%j orders the children of B as %j", (paths, expected) => {
    const root = treeOf(paths.map((p) => file(p)));
    const a = root.children.get("A") as FolderNode | undefined;
    const b = (a ? a.children.get("B") : root.children.get("B")) as FolderNode;
    expect(childNames(b)).toEqual(expected);
  });

  it("counts a top-level folder once per segment it stays current for", () => {
    const root = treeOf([file("A/x.mp3/y.mp3/B/z.flac", 2, 5), file("A/w.flac", 1, 9)]);
    const a = root.children.get("A") as FolderNode;
    expect([a.size, a.modified]).toEqual([7, 9]);
    expect(childNames(a)).toEqual(["x.mp3", "y.mp3", "B", "w.flac"]);
    expect((a.children.get("B") as FolderNode).size).toBe(2);
    expect(root.size).toBe(3);
  });
});

describe("buildTree against the plain one-pass algorithm", () => {
  type Plain = { id: string; name: string; size: number; modified: number; children?: Map<string, Plain> };

  /** The tree built eagerly, segment by segment, with integer-like names first at the end. */
  function plainTree(files: ListedFile[]): Plain {
    const root: Plain = { id: "", name: "root", size: 0, modified: 0, children: new Map() };
    for (const f of files) {
      let current = root;
      for (const segment of f.path.split("/")) {
        current.size += f.size;
        current.modified = Math.max(current.modified, f.last_modified);
        const id = current.id + segment;
        if (pathIsFile(segment)) {
          current.children!.set(segment, { id, name: segment, size: f.size, modified: f.last_modified });
          continue;
        }
        if (!current.children!.has(segment)) {
          current.children!.set(segment, { id: id + "/", name: segment, size: 0, modified: 0, children: new Map() });
        }
        current = current.children!.get(segment)!;
      }
    }
    return root;
  }

  const isIndex = (name: string) => /^(0|[1-9]\d*)$/.test(name) && Number(name) < 4294967295;
  const shape = (node: Plain | FolderNode | { id: string }): unknown => {
    const { id, name, size, modified } = node as Plain;
    if (!("children" in node) || !node.children) return { id, name, size, modified };
    const entries = [...(node.children as Map<string, Plain>).entries()];
    return { id, name, size, modified, children: entries.map(([key, child]) => [key, shape(child)]) };
  };
  const ordered = (node: Plain): Plain => {
    if (!node.children) return node;
    const names = [...node.children.keys()];
    const sorted = [...names.filter(isIndex).sort((a, b) => Number(a) - Number(b)), ...names.filter((n) => !isIndex(n))];
    return { ...node, children: new Map(sorted.map((n) => [n, ordered(node.children!.get(n)!)])) };
  };

  it("gives the same tree for 300 random listings", () => {
    let seed = 12345;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const SEGMENTS = ["a", "b", "1", "01", "2", "0", "x.mp3", "y.FLAC", "c.jpg", ""];
    for (let round = 0; round < 300; round++) {
      const files: ListedFile[] = [];
      for (let i = 0, count = 1 + random(8); i < count; i++) {
        const depth = 1 + random(4);
        const path = Array.from({ length: depth }, () => SEGMENTS[random(SEGMENTS.length)]).join("/");
        files.push({ path, size: 1 + random(50), last_modified: random(1000) });
      }
      expect(shape(treeOf(files)), JSON.stringify(files)).toEqual(shape(ordered(plainTree(files))));
    }
  });
});
