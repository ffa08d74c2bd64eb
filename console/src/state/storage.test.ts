import { afterEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_PRESETS } from "./presets";
import {
  DEFAULT_FILE_SORT, isExpandedSet, isFileSort, isText, migrateSelectedNodes, readJsonItem, readPresets, readThemeMode,
} from "./storage";

/** An in-memory stand-in for the web view's local storage. */
function memoryStorage(items: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(items));
  return {
    get length() { return map.size; },
    clear: () => map.clear(),
    getItem: (key) => map.get(key) ?? null,
    key: (index) => [...map.keys()][index] ?? null,
    removeItem: (key) => void map.delete(key),
    setItem: (key, value) => void map.set(key, String(value)),
  };
}

afterEach(() => vi.restoreAllMocks());

describe("stored JSON items", () => {
  it.each([
    ["missing", undefined, "", ""],
    ["empty", "", "", ""],
    ["not JSON", "{oops", "", ""],
    ["a JSON string", '"/music"', "", "/music"],
    ["another shape", "42", "", ""],
  ])("path %s", (_, stored, fallback, expected) => {
    const storage = memoryStorage(stored === undefined ? {} : { path: stored });
    expect(readJsonItem(storage, "path", fallback, isText)).toBe(expected);
  });

  it.each([
    ['["A/","B/"]', ["A/", "B/"]],
    ["[1]", []],
    ["null", []],
  ])("expanded-nodes %s", (stored, expected) => {
    expect(readJsonItem(memoryStorage({ "expanded-nodes": stored }), "expanded-nodes", [], isExpandedSet)).toEqual(expected);
  });

  it.each([
    ['{"field":"size","order":"desc"}', { field: "size", order: "desc" }],
    ['{"field":"colour","order":"desc"}', DEFAULT_FILE_SORT],
  ])("fileSort %s", (stored, expected) => {
    expect(readJsonItem(memoryStorage({ fileSort: stored }), "fileSort", DEFAULT_FILE_SORT, isFileSort)).toEqual(expected);
  });

  it("reads presets whatever the current name, and defaults when unusable", () => {
    const stored = { presets: [{ name: "Live", selectedNodes: ["A/"] }], currentPresetName: "Nope" };
    expect(readPresets(memoryStorage({ presets: JSON.stringify(stored) }))).toEqual(stored);
    expect(readPresets(memoryStorage({ presets: '{"presets":"x"}' }))).toEqual(DEFAULT_PRESETS);
    expect(readPresets(null)).toEqual(DEFAULT_PRESETS);
  });
});

describe("theme mode", () => {
  it.each([
    [undefined, "system"], ["light", "light"], ["dark", "dark"], ["system", "system"],
    ['"dark"', "system"], ["Dark", "system"],
  ])("%s -> %s", (stored, expected) => {
    expect(readThemeMode(memoryStorage(stored === undefined ? {} : { "pl-theme": stored }))).toBe(expected);
  });
});

describe("migrateSelectedNodes", () => {
  it("moves a legacy selection into the Default preset and removes it", () => {
    const storage = memoryStorage({
      "selected-nodes": '["Rock/","Jazz/a.mp3"]',
      presets: '{"presets":[{"name":"Old","selectedNodes":[]}],"currentPresetName":"Old"}',
    });
    migrateSelectedNodes(storage);
    expect(JSON.parse(storage.getItem("presets")!)).toEqual({
      presets: [{ name: "Default", selectedNodes: ["Rock/", "Jazz/a.mp3"] }],
      currentPresetName: "Default",
    });
    expect(storage.getItem("selected-nodes")).toBeNull();
  });

  it("leaves both items and logs when the legacy text is not JSON, every time", () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const storage = memoryStorage({ "selected-nodes": "[oops", presets: "keep" });
    migrateSelectedNodes(storage);
    migrateSelectedNodes(storage);
    expect(storage.getItem("selected-nodes")).toBe("[oops");
    expect(storage.getItem("presets")).toBe("keep");
    expect(log).toHaveBeenCalledTimes(2);
    expect(log.mock.calls[0][0]).toBe("Failed to migrate selected nodes:");
  });

  it.each([[{}], [{ "selected-nodes": "" }]])("does nothing without a legacy selection (%j)", (items) => {
    const storage = memoryStorage({ ...items, presets: "keep" });
    migrateSelectedNodes(storage);
    expect(storage.getItem("presets")).toBe("keep");
  });
});
