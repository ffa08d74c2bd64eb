import type { PresetsState } from "./types";

export const DEFAULT_PRESET_NAME = "Default";

export const DEFAULT_PRESETS: PresetsState = {
  presets: [{ name: DEFAULT_PRESET_NAME, selectedNodes: [] }],
  currentPresetName: DEFAULT_PRESET_NAME,
};

/** A name is refused when it is blank or exactly a preset's name already. */
export function canCreatePreset(state: PresetsState, name: string): boolean {
  return name.trim() !== "" && !state.presets.some((preset) => preset.name === name);
}

/** A new, current preset with an empty selection; null when the name is refused. */
export function createPreset(state: PresetsState, name: string): PresetsState | null {
  if (!canCreatePreset(state, name)) return null;
  return { presets: [...state.presets, { name, selectedNodes: [] }], currentPresetName: name };
}

export function deletePreset(state: PresetsState, name: string): PresetsState {
  return {
    presets: state.presets.filter((preset) => preset.name !== name),
    currentPresetName: state.currentPresetName === name ? DEFAULT_PRESET_NAME : state.currentPresetName,
  };
}

export function switchPreset(state: PresetsState, name: string): PresetsState {
  return { ...state, currentPresetName: name };
}
