import type { ListedFile, PresetsState, SetInclusionState } from "./types";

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

/** The files the phone may sync, in list order. */
export function syncableFiles(
  files: readonly ListedFile[] | undefined,
  selection: readonly string[],
): readonly ListedFile[] {
  const all = files ?? [];
  if (selection.length === 0) return all;
  return all.filter((file) => selection.some((entry) => file.path.startsWith(entry)));
}

export function totalSize(files: readonly ListedFile[]): number {
  return files.reduce((sum, file) => sum + file.size, 0);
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
