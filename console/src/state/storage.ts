import { DEFAULT_PRESETS } from "./presets";
import type { FileSort, PresetsState, ThemeMode } from "./types";

export const STORAGE_KEYS = {
  path: "path",
  presets: "presets",
  expandedNodes: "expanded-nodes",
  fileSort: "fileSort",
  theme: "pl-theme",
  legacySelectedNodes: "selected-nodes",
} as const;

export const DEFAULT_FILE_SORT: FileSort = { field: "name", order: "asc" };

/** The page's local storage, or null where the web view refuses it. */
export function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** A stored JSON item, or the fallback when it is missing, empty, unparsable or of a shape the page cannot use. */
export function readJsonItem<T>(
  storage: Storage | null,
  key: string,
  fallback: T,
  usable: (value: unknown) => value is T,
): T {
  try {
    const text = storage?.getItem(key);
    if (!text) return fallback;
    const value: unknown = JSON.parse(text);
    return usable(value) ? value : fallback;
  } catch {
    return fallback;
  }
}

export function writeJsonItem(storage: Storage | null, key: string, value: unknown): void {
  try {
    storage?.setItem(key, JSON.stringify(value));
  } catch (error) {
    console.warn(`could not store ${key}:`, error);
  }
}

const isStringArray = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((entry) => typeof entry === "string");

export const isText = (value: unknown): value is string => typeof value === "string";

export const isPresetsState = (value: unknown): value is PresetsState => {
  const state = value as PresetsState | null;
  return (
    typeof state === "object" && state !== null &&
    typeof state.currentPresetName === "string" &&
    Array.isArray(state.presets) &&
    state.presets.every((preset) => typeof preset?.name === "string" && isStringArray(preset.selectedNodes))
  );
};

export const isExpandedSet = isStringArray;

export const isFileSort = (value: unknown): value is FileSort => {
  const sort = value as FileSort | null;
  return (
    typeof sort === "object" && sort !== null &&
    ["name", "size", "date"].includes(sort.field) && ["asc", "desc"].includes(sort.order)
  );
};

export function readPresets(storage: Storage | null): PresetsState {
  return readJsonItem(storage, STORAGE_KEYS.presets, DEFAULT_PRESETS, isPresetsState);
}

export function readThemeMode(storage: Storage | null): ThemeMode {
  let text: string | null = null;
  try {
    text = storage?.getItem(STORAGE_KEYS.theme) ?? null;
  } catch {
    // unreadable storage: the default mode
  }
  return text === "light" || text === "dark" || text === "system" ? text : "system";
}

export function writeThemeMode(storage: Storage | null, mode: ThemeMode): void {
  try {
    storage?.setItem(STORAGE_KEYS.theme, mode);
  } catch (error) {
    console.warn("could not store the theme mode:", error);
  }
}

/** Moves the selection kept before presets existed into the "Default" preset, once. */
export function migrateSelectedNodes(storage: Storage | null): void {
  if (!storage) return;
  let legacy: string | null;
  try {
    legacy = storage.getItem(STORAGE_KEYS.legacySelectedNodes);
  } catch {
    return;
  }
  if (!legacy) return;
  try {
    const selectedNodes: unknown = JSON.parse(legacy);
    writeJsonItem(storage, STORAGE_KEYS.presets, {
      presets: [{ name: "Default", selectedNodes }],
      currentPresetName: "Default",
    });
    storage.removeItem(STORAGE_KEYS.legacySelectedNodes);
  } catch (error) {
    console.error("Failed to migrate selected nodes:", error);
  }
}
