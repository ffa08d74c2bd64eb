import { filePath, type Listing } from "./listing";
import type { PresetsState, SetInclusionState } from "./types";

/** A node's state against a selection; a later matching entry overrides an earlier one. */
export function stateInSetRecursive(selection: readonly string[], id: string): SetInclusionState {
  let state: SetInclusionState = "excluded";
  for (const entry of selection) {
    if (entry === id) return "included";
    if (id.startsWith(entry)) state = "included";
    else if (entry.startsWith(id)) state = "partial";
  }
  return state;
}

/** The state a row shows: an empty selection means everything. */
export function shownState(selection: readonly string[], id: string): SetInclusionState {
  return selection.length === 0 ? "included" : stateInSetRecursive(selection, id);
}

export function toggleSetRecursive(selection: readonly string[], id: string): string[] {
  if (stateInSetRecursive(selection, id) === "excluded") return [...selection, id];
  return selection.filter((entry) => !entry.startsWith(id));
}

/** Whether the phone may sync the file at `path`: an empty selection shares everything. */
export function isSyncable(path: string, selection: readonly string[]): boolean {
  return selection.length === 0 || selection.some((entry) => path.startsWith(entry));
}

/**
 * How many files the phone may sync and their size. A folder that an entry starts is shared
 * whole and one that no entry reaches into not at all; only the rest test file by file.
 */
export function syncableTotals(listing: Listing | undefined, selection: readonly string[]): { count: number; size: number } {
  let count = 0;
  let size = 0;
  if (!listing) return { count, size };
  const folderShare = listing.folders.map((folder): "all" | "none" | "some" => {
    if (isSyncable(folder, selection)) return "all";
    return selection.some((entry) => entry.startsWith(folder)) ? "some" : "none";
  });
  for (let index = 0; index < listing.folder.length; index++) {
    const share = folderShare[listing.folder[index]];
    if (share === "none" || (share === "some" && !isSyncable(filePath(listing, index), selection))) continue;
    count++;
    size += listing.size[index];
  }
  return { count, size };
}

export function currentSelection(state: PresetsState): string[] {
  return state.presets.find((preset) => preset.name === state.currentPresetName)?.selectedNodes ?? [];
}

/** Gives the new selection to every preset named like the current one; no such preset, no change. */
export function replaceSelection(state: PresetsState, selection: string[]): PresetsState {
  if (!state.presets.some((preset) => preset.name === state.currentPresetName)) return state;
  return {
    ...state,
    presets: state.presets.map((preset) =>
      preset.name === state.currentPresetName ? { ...preset, selectedNodes: selection } : preset,
    ),
  };
}
