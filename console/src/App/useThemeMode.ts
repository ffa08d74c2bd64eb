import { useEffect, useState } from "react";
import { pageStorage, readThemeMode, writeThemeMode } from "../state/storage";
import type { ThemeMode } from "../state/types";

/** The theme mode, stored at start and on every change; "system" puts no class on the root. */
export function useThemeMode(): [ThemeMode, (mode: ThemeMode) => void, string] {
  const [mode, setMode] = useState<ThemeMode>(() => readThemeMode(pageStorage()));
  useEffect(() => writeThemeMode(pageStorage(), mode), [mode]);
  const themeClass = mode === "system" ? "" : `theme-${mode}`;
  return [mode, setMode, themeClass];
}
