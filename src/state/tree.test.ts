import { describe, expect, it } from "vitest";
import { buildTree, pathIsFile } from "./tree";
import { isFolder, type FolderNode, type ListedFile } from "./types";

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
    const root = buildTree(files);
    expect(root).toMatchObject({ id: "", name: "root", size: 0, modified: 0 });
    expect(childNames(root)).toEqual([]);
  });

  it("sums sizes and keeps the latest time in every folder", () => {
    const root = buildTree([file("Rock/Album/01.mp3", 5, 10), file("Rock/cover.jpg", 1, 20)]);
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
    expect(childNames(buildTree(paths.map((p) => file(p))))).toEqual(expected);
  });

  it("treats a folder named like a file as a file at the current level", () => {
    const root = buildTree([file("Live.mp3/track.flac", 7, 30)]);
    expect(childNames(root)).toEqual(["Live.mp3", "track.flac"]);
    expect(root.children.get("Live.mp3")).toEqual({ id: "Live.mp3", name: "Live.mp3", size: 7, modified: 30 });
    expect(root.children.get("track.flac")).toEqual({ id: "track.flac", name: "track.flac", size: 7, modified: 30 });
  });

  it("orders nested children too", () => {
    const root = buildTree([file("A/b/x.mp3"), file("A/3/x.mp3"), file("A/1/x.mp3")]);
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
    const root = buildTree(paths.map((p) => file(p)));
    const a = root.children.get("A") as FolderNode;
    expect(a.size).toBe(size);
    expect(childNames(a)).toEqual(children);
    expect(root.size).toBe(paths.length);
  });

  it("counts the nested folder twice for a file-like segment inside it", () => {
    const b = (buildTree([file("A/B/Live.mp3/x.flac", 3)]).children.get("A") as FolderNode).children.get("B") as FolderNode;
    expect(b.size).toBe(6);
    expect(childNames(b)).toEqual(["Live.mp3", "x.flac"]);
    expect(b.children.get("x.flac")!.id).toBe("A/B/x.flac");
  });
});
