import { describe, expect, it } from "vitest";
import {
  currentSelection, replaceSelection, shownState, stateInSetRecursive, syncableTotals, toggleSetRecursive,
} from "./selection";
import { listingOf } from "./listing";
import type { ListedFile, PresetsState } from "./types";

describe("stateInSetRecursive", () => {
  it.each([
    [["Rock/"], "Rock/", "included"],
    [["Rock/"], "Rock/Album/", "included"],
    [["Rock/"], "Rock/Album/01.mp3", "included"],
    [["Rock/"], "Jazz/", "excluded"],
    [["Rock/Album/"], "Rock/", "partial"],
    [["Rock/"], "Rockabilly/", "excluded"],
    [["Live/a.mp3"], "Live/a.mp3.lrc", "included"],
    [["rock/"], "Rock/", "excluded"],
    [["Rock/Album/", "Rock/"], "Rock/Album/x.mp3", "included"],
    // a later match overrides an earlier one
    [["Rock/Album/x.mp3", "Rock/Album/y/"], "Rock/Album/", "partial"],
    [["Rock/", "Rock/Album/"], "Rock/", "included"],
  ] as const)("%j, %s -> %s", (selection, id, expected) => {
    expect(stateInSetRecursive(selection, id)).toBe(expected);
  });

  it("shows everything as included for an empty selection", () => {
    expect(shownState([], "Jazz/")).toBe("included");
    expect(stateInSetRecursive([], "Jazz/")).toBe("excluded");
  });
});

describe("toggleSetRecursive", () => {
  it.each([
    [["Rock/"], "Rock/Album/", ["Rock/"]],
    [["Rock/Album/", "Jazz/"], "Rock/", ["Jazz/"]],
    [[], "Rock/Album/", ["Rock/Album/"]],
    [["Jazz/"], "Rock/", ["Jazz/", "Rock/"]],
    [["Rock/a.mp3", "Rock/b.mp3"], "Rock/a.mp3", ["Rock/b.mp3"]],
  ])("%j toggling %s -> %j", (selection, id, expected) => {
    expect(toggleSetRecursive(selection, id)).toEqual(expected);
  });

  it("after toggling from empty, parents are partial and others excluded", () => {
    const selection = toggleSetRecursive([], "Rock/Album/");
    expect(shownState(selection, "Rock/Album/01.mp3")).toBe("included");
    expect(shownState(selection, "Rock/")).toBe("partial");
    expect(shownState(selection, "Jazz/")).toBe("excluded");
  });
});

describe("syncable files", () => {
  const files: ListedFile[] = [
    { path: "Rock/Album/01.mp3", size: 5, last_modified: 10 },
    { path: "Rock/cover.jpg", size: 1, last_modified: 20 },
    { path: "Rockabilly/x.mp3", size: 100, last_modified: 0 },
    { path: "Live/a.mp3.lrc", size: 2, last_modified: 0 },
    { path: "top.mp3", size: 1000, last_modified: 0 },
  ];
  // Whole folders, folders no entry reaches, and entries that reach into a folder (file by file).
  it.each([
    [[], 5, 1108],
    [["Rock/"], 2, 6],
    [["Rock/", "Rock/Album/"], 2, 6],
    [["Rock"], 3, 106],
    [["Rock/cover.jpg"], 1, 1],
    [["Live/a.mp3"], 1, 2],
    [["top.mp3", "Rock/Album/"], 2, 1005],
    [["Nope/"], 0, 0],
  ])("selection %j", (selection, count, size) => {
    expect(syncableTotals(listingOf(files), selection)).toEqual({ count, size });
  });

  it("is empty for an absent list", () => {
    expect(syncableTotals(undefined, [])).toEqual({ count: 0, size: 0 });
  });
});

describe("current selection", () => {
  const state: PresetsState = {
    presets: [{ name: "Default", selectedNodes: ["A/"] }, { name: "Live", selectedNodes: ["B/"] }, { name: "Live", selectedNodes: ["C/"] }],
    currentPresetName: "Live",
  };

  it("reads the first preset with the current name and replaces every one of them", () => {
    expect(currentSelection(state)).toEqual(["B/"]);
    expect(replaceSelection(state, ["D/"]).presets.map((p) => p.selectedNodes)).toEqual([["A/"], ["D/"], ["D/"]]);
  });

  it("is empty and unchangeable when no preset has the current name", () => {
    const orphan = { ...state, currentPresetName: "Gone" };
    expect(currentSelection(orphan)).toEqual([]);
    expect(replaceSelection(orphan, toggleSetRecursive(currentSelection(orphan), "A/"))).toBe(orphan);
  });
});
