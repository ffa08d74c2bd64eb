import { Check, ChevronDown, Plus, Trash2 } from "lucide-react";
import { useRef, useState } from "react";
import { canCreatePreset, DEFAULT_PRESET_NAME } from "../state/presets";
import type { PresetActions } from "../state/usePageState";
import type { PresetsState } from "../state/types";
import { DeletePresetDialog } from "./DeletePresetDialog";

type Props = { presets: PresetsState; actions: PresetActions };

/** The preset menu: open while it holds the focus (the kit's focus dropdown). */
export function PresetSelector({ presets, actions }: Props) {
  const [newName, setNewName] = useState("");
  const [creating, setCreating] = useState(false);
  const [pendingDeletion, setPendingDeletion] = useState<string | null>(null);
  const menu = useRef<HTMLDivElement>(null);

  const closeInput = () => {
    setNewName("");
    setCreating(false);
  };
  const create = () => {
    // A refused name leaves the input open with its text.
    if (!canCreatePreset(presets, newName)) return;
    actions.create(newName);
    closeInput();
  };

  return (
    <>
      <div className="dropdown">
        <div tabIndex={0} role="button" className="pl-field pl-sort-button flex items-center gap-1 px-2.5 text-sm font-medium">
          <span className="max-w-[10rem] truncate">{presets.currentPresetName || "Select Preset"}</span>
          <ChevronDown size={14} className="shrink-0 opacity-60" />
        </div>
        <div ref={menu} tabIndex={0} className="dropdown-content pl-menu z-30 mt-1 w-56 p-1.5 text-sm">
          <ul role="menu">
            {presets.presets.map((preset, index) => (
              <li key={`${index}-${preset.name}`} className="pl-menu-item flex items-center">
                <button
                  type="button"
                  role="menuitem"
                  className="flex min-w-0 flex-1 items-center gap-2 px-2 py-1.5 text-left"
                  onClick={() => actions.switchTo(preset.name)}
                >
                  <Check
                    size={14}
                    className="shrink-0 text-[var(--pl-accent-strong)]"
                    visibility={preset.name === presets.currentPresetName ? "visible" : "hidden"}
                  />
                  <span className="truncate">{preset.name}</span>
                </button>
                {preset.name !== DEFAULT_PRESET_NAME && (
                  <button
                    type="button"
                    className="mr-1 rounded p-1 text-[var(--pl-muted)] hover:text-[var(--pl-ink)]"
                    aria-label={`Delete ${preset.name} preset`}
                    onClick={() => setPendingDeletion(preset.name)}
                  >
                    <Trash2 size={14} />
                  </button>
                )}
              </li>
            ))}
          </ul>
          <div className="mt-1 border-t border-[var(--pl-line)] pt-1">
            {creating ? (
              <div className="flex gap-1 p-1">
                <input
                  autoFocus
                  className="pl-field min-w-0 flex-1 px-2 text-sm"
                  placeholder="Preset name"
                  value={newName}
                  onChange={(event) => setNewName(event.target.value)}
                  onKeyDown={(event) => {
                    if (event.key === "Enter") create();
                    if (event.key === "Escape") closeInput();
                  }}
                />
                <button type="button" className="btn btn-sm btn-primary" onClick={create}>
                  Create
                </button>
              </div>
            ) : (
              <button
                type="button"
                className="pl-menu-item flex w-full items-center gap-2 px-2 py-1.5 text-left"
                onClick={() => {
                  // Hand the focus to the menu first: the button is about to go, and the menu
                  // stays open only while it holds the focus.
                  menu.current?.focus();
                  setCreating(true);
                }}
              >
                <Plus size={14} />
                New Preset
              </button>
            )}
          </div>
        </div>
      </div>
      {pendingDeletion !== null && (
        <DeletePresetDialog
          name={pendingDeletion}
          onCancel={() => setPendingDeletion(null)}
          onDelete={() => {
            actions.remove(pendingDeletion);
            setPendingDeletion(null);
          }}
        />
      )}
    </>
  );
}
