import { describe, expect, it } from "vitest";
import { createPreset, deletePreset, DEFAULT_PRESETS, switchPreset } from "./presets";
import { currentSelection } from "./selection";
import { toggleSet } from "./expanded";
import type { PresetsState } from "./types";

const withLive: PresetsState = {
  presets: [{ name: "Default", selectedNodes: ["A/"] }, { name: "Live", selectedNodes: ["B/"] }],
  currentPresetName: "Live",
};

describe("createPreset", () => {
  it.each([[""], ["   "], ["Live"]])("refuses %j", (name) => {
    expect(createPreset(withLive, name)).toBeNull();
  });

  it.each([["Live "], ["Party"]])("adds %j, empty and current", (name) => {
    const created = createPreset(withLive, name)!;
    expect(created.presets.map((p) => p.name)).toEqual(["Default", "Live", name]);
    expect(created.currentPresetName).toBe(name);
    expect(currentSelection(created)).toEqual([]);
  });
});

describe("deletePreset", () => {
  it.each([
    ["Live", "Live", "Default"],
    ["Default", "Live", "Default"],
    ["Live", "Other", "Live"],
  ])("current %s, deleting %s leaves %s current", (current, name, expected) => {
    const state = deletePreset({ ...withLive, currentPresetName: current }, name);
    expect(state.currentPresetName).toBe(expected);
    expect(state.presets.some((p) => p.name === name)).toBe(false);
  });

  it("removes every preset with the name", () => {
    const doubled = { ...withLive, presets: [...withLive.presets, { name: "Live", selectedNodes: [] }] };
    expect(deletePreset(doubled, "Live").presets).toEqual([{ name: "Default", selectedNodes: ["A/"] }]);
  });
});

describe("switching and the expanded set", () => {
  it("switches the current preset and its selection", () => {
    expect(currentSelection(switchPreset(withLive, "Default"))).toEqual(["A/"]);
    expect(currentSelection(DEFAULT_PRESETS)).toEqual([]);
  });

  it.each([
    [[], "A/", ["A/"]],
    [["A/", "B/"], "A/", ["B/"]],
    [["B/"], "A/", ["B/", "A/"]],
  ])("toggleSet %j with %s -> %j", (set, id, expected) => {
    expect(toggleSet(set, id)).toEqual(expected);
  });
});
