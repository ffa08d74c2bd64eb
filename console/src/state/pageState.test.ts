import { describe, expect, it } from "vitest";
import { listingOf } from "./listing";
import { libraryBody, pageReducer, readPageState, storedChanges, type PageAction, type PageState } from "./pageState";
import { currentSelection } from "./selection";
import { SHARING_RUNNING, type NetworkCheck, type SharingStatus } from "./sharingHealth";

const start: PageState = {
  path: "/music",
  presets: {
    presets: [{ name: "Default", selectedNodes: ["Rock/Album/"] }, { name: "Car", selectedNodes: [] }],
    currentPresetName: "Default",
  },
  expanded: ["Rock/"],
  fileSort: { field: "name", order: "asc" },
  listing: undefined,
  sharing: SHARING_RUNNING,
  networkCheck: undefined,
};

const apply = (state: PageState, ...actions: PageAction[]) => actions.reduce(pageReducer, state);
const selectionOf = (state: PageState) => currentSelection(state.presets);

describe("pageReducer", () => {
  it("applies each of two actions of one tick to the state the other left", () => {
    // Both read the state they are applied to: neither toggle is lost.
    expect(selectionOf(apply(start, { type: "nodeToggled", id: "Jazz/" }, { type: "nodeToggled", id: "Folk/" })))
      .toEqual(["Rock/Album/", "Jazz/", "Folk/"]);
    expect(apply(start, { type: "folderExpandedToggled", id: "A/" }, { type: "folderExpandedToggled", id: "B/" }).expanded)
      .toEqual(["Rock/", "A/", "B/"]);
    const switchedThenToggled = apply(start, { type: "presetSwitched", name: "Car" }, { type: "nodeToggled", id: "Jazz/" });
    expect(switchedThenToggled.presets.presets.map((preset) => preset.selectedNodes)).toEqual([["Rock/Album/"], ["Jazz/"]]);
    expect(apply(start, { type: "sortFieldChosen", field: "size" }, { type: "sortFieldChosen", field: "size" }).fileSort)
      .toEqual({ field: "size", order: "desc" });
  });

  it.each<[string, PageAction]>([
    ["choosing the folder already chosen", { type: "folderChosen", path: "/music" }],
    ["a refused preset name", { type: "presetCreated", name: "  " }],
    ["a preset name already taken", { type: "presetCreated", name: "Car" }],
  ])("leaves the state as it is for %s", (_, action) => {
    expect(pageReducer(start, action)).toBe(start);
  });

  it("leaves the selection alone when no preset is current", () => {
    const orphan = { ...start, presets: { ...start.presets, currentPresetName: "Gone" } };
    expect(pageReducer(orphan, { type: "nodeToggled", id: "Jazz/" })).toBe(orphan);
  });

  it("creates, deletes and clears through the presets", () => {
    const created = pageReducer(start, { type: "presetCreated", name: "Live " });
    expect([created.presets.currentPresetName, selectionOf(created)]).toEqual(["Live ", []]);
    const deleted = pageReducer(created, { type: "presetDeleted", name: "Live " });
    expect(deleted.presets.currentPresetName).toBe("Default");
    expect(selectionOf(pageReducer(start, { type: "selectionReplaced", selection: [] }))).toEqual([]);
  });

  it("keeps the newest listing with its folder", () => {
    const files = listingOf([{ path: "a.mp3", size: 1, last_modified: 0 }]);
    expect(pageReducer(start, { type: "filesListed", listing: { folder: "/music", files } }).listing).toEqual({ folder: "/music", files });
  });
});

describe("pageReducer: the host's word on sharing", () => {
  const FAILED = "Could not start local sharing on 192.168.1.21:41324 (port in use by another program)";
  const down = (error = FAILED): PageAction => ({ type: "sharingReported", status: { running: false, error } });
  const up: PageAction = { type: "sharingReported", status: { running: true } };
  // A set_paths that succeeds reports the same as the host's own "running".
  const sharingOf = (...actions: PageAction[]) => apply(start, ...actions).sharing;

  it.each<[string, PageAction[], SharingStatus]>([
    ["nothing reported", [], { running: true }],
    ["a failed restart", [down()], { running: false, error: FAILED }],
    ["a failed restart, then running again", [down(), up], { running: true }],
    ["running, then a failed restart", [up, down()], { running: false, error: FAILED }],
    ["two failed restarts: the newer text", [down("first"), down("second")], { running: false, error: "second" }],
    ["a failed restart while a listing comes in", [down(), { type: "filesListed", listing: { folder: "/music", files: listingOf([]) } }], { running: false, error: FAILED }],
  ])("%s", (_, actions, expected) => {
    expect(sharingOf(...actions)).toEqual(expected);
  });

  it("keeps the state for a report that says what the page already shows", () => {
    expect(pageReducer(start, up)).toBe(start);
    const stopped = pageReducer(start, down());
    expect(pageReducer(stopped, down())).toBe(stopped);
  });

  it("keeps the newest network check, and no stored item changes for either", () => {
    const check = (network: NetworkCheck["network"]): NetworkCheck => ({
      address: "192.168.1.20", network, firewall: "allowed", repairs: [], settings: null,
    });
    const checked = apply(start, { type: "networkChecked", check: check("public") }, { type: "networkChecked", check: check("private") });
    expect(checked.networkCheck).toEqual(check("private"));
    expect(storedChanges(start, apply(checked, down()))).toEqual([]);
  });
});

describe("storedChanges", () => {
  it("names exactly the stored items an action changed", () => {
    expect(storedChanges(start, start)).toEqual([]);
    const toggled = apply(start, { type: "nodeToggled", id: "Jazz/" }, { type: "folderExpandedToggled", id: "Jazz/" });
    expect(storedChanges(start, toggled)).toEqual([
      ["presets", toggled.presets],
      ["expanded-nodes", ["Rock/", "Jazz/"]],
    ]);
    expect(storedChanges(start, pageReducer(start, { type: "folderChosen", path: "/other" }))).toEqual([["path", "/other"]]);
    expect(storedChanges(start, pageReducer(start, { type: "sortFieldChosen", field: "date" }))).toEqual([
      ["fileSort", { field: "date", order: "asc" }],
    ]);
    const listed = pageReducer(start, { type: "filesListed", listing: { folder: "/music", files: listingOf([]) } });
    expect(storedChanges(start, listed)).toEqual([]);
  });
});

describe("readPageState", () => {
  it("starts from the stored items and without a file list", () => {
    const items: Record<string, string> = { path: '"/srv/music"', "expanded-nodes": '["A/"]', fileSort: "{oops" };
    const storage = { getItem: (key: string) => items[key] ?? null } as Storage;
    const state = readPageState(storage);
    expect([state.path, state.expanded, state.fileSort, state.listing]).toEqual(["/srv/music", ["A/"], { field: "name", order: "asc" }, undefined]);
    expect([state.sharing, state.networkCheck]).toEqual([{ running: true }, undefined]);
    expect(state.presets.currentPresetName).toBe("Default");
  });
});

describe("libraryBody", () => {
  const some = listingOf([{ path: "a.mp3", size: 1, last_modified: 0 }]);
  const none = listingOf([]);
  it.each<[string, string, Parameters<typeof libraryBody>[1], string]>([
    ["no folder, nothing listed yet", "", undefined, "first-run"],
    ["no folder, after the empty list", "", { folder: "", files: none }, "first-run"],
    ["no folder, an earlier folder's list kept", "", { folder: "/a", files: some }, "first-run"],
    ["a folder, nothing listed yet", "/a", undefined, "indexing"],
    ["the first folder just chosen, the list of no folder kept", "/a", { folder: "", files: none }, "indexing"],
    ["another folder chosen, the old empty list kept", "/b", { folder: "/a", files: none }, "indexing"],
    ["another folder chosen, the old list kept", "/b", { folder: "/a", files: some }, "tree"],
    ["the folder's own list, empty", "/a", { folder: "/a", files: none }, "no-syncable-files"],
    ["the folder's own list", "/a", { folder: "/a", files: some }, "tree"],
  ])("%s: %s", (_, path, listing, expected) => {
    expect(libraryBody(path, listing)).toBe(expected);
  });
});
