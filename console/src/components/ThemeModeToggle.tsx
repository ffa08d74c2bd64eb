import type { ThemeMode } from "../state/types";

const MODES: { mode: ThemeMode; label: string }[] = [
  { mode: "system", label: "System" },
  { mode: "light", label: "Light" },
  { mode: "dark", label: "Dark" },
];

export function ThemeModeToggle({ mode, onChange }: { mode: ThemeMode; onChange: (mode: ThemeMode) => void }) {
  return (
    <div className="pl-theme-switch" role="group" aria-label="Theme">
      {MODES.map((entry) => (
        <button key={entry.mode} type="button" aria-pressed={entry.mode === mode} onClick={() => onChange(entry.mode)}>
          {entry.label}
        </button>
      ))}
    </div>
  );
}
