import { Info } from "lucide-react";
import { useState } from "react";
import type { ThemeMode } from "../state/types";
import { ThemeModeToggle } from "./ThemeModeToggle";

type Props = { themeMode: ThemeMode; onThemeMode: (mode: ThemeMode) => void };

/**
 * Title and theme switch. The how-to text is folded behind a button, so that the connection
 * details, a running sync and the next step fit the window at its smallest size.
 */
export function SidePanelHeader({ themeMode, onThemeMode }: Props) {
  const [introOpen, setIntroOpen] = useState(false);
  return (
    <div className="pl-side-header pl-animate pl-rise-header">
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <div className="pl-eyebrow tracking-[0.28em]">Server Console</div>
          <h1 className="pl-display pl-title">Pellora</h1>
          <div className="flex items-center gap-1.5">
            <span className="pl-text">Wireless Sync Server</span>
            <button
              type="button"
              className="pl-intro-toggle"
              aria-expanded={introOpen}
              aria-controls="pl-intro"
              aria-label="How to connect"
              title="How to connect"
              onClick={() => setIntroOpen(!introOpen)}
            >
              <Info size={14} />
            </button>
          </div>
        </div>
        <ThemeModeToggle mode={themeMode} onChange={onThemeMode} />
      </div>
      <p id="pl-intro" className="pl-text mt-2 max-w-[20rem]" hidden={!introOpen}>
        Use the hostname or IP below on your device to connect, then point the app at the folder you want to keep in
        sync.
      </p>
    </div>
  );
}
