import { useMemo, useState } from "react";
import { toggleSet } from "./expanded";
import type { Listing } from "./listing";
import { currentSelection, replaceSelection, syncableTotals, toggleSetRecursive } from "./selection";
import {
  DEFAULT_FILE_SORT, isExpandedSet, isFileSort, isText, pageStorage, readJsonItem, readPresets, STORAGE_KEYS, writeJsonItem,
} from "./storage";
import { buildTree } from "./tree";
import type { FileSort, PresetsState } from "./types";

const storage = pageStorage();

/** A value kept in local storage: read once at start, written whole on every change. */
function useStoredJson<T>(key: string, read: () => T): [T, (value: T) => void] {
  const [value, setValue] = useState(read);
  const store = (next: T) => {
    setValue(next);
    writeJsonItem(storage, key, next);
  };
  return [value, store];
}

/** The page's state and everything derived from it. */
export function usePageState() {
  const [path, setPath] = useStoredJson(STORAGE_KEYS.path, () => readJsonItem(storage, STORAGE_KEYS.path, "", isText));
  const [presets, setPresets] = useStoredJson<PresetsState>(STORAGE_KEYS.presets, () => readPresets(storage));
  const [expanded, setExpanded] = useStoredJson<string[]>(STORAGE_KEYS.expandedNodes, () =>
    readJsonItem(storage, STORAGE_KEYS.expandedNodes, [], isExpandedSet),
  );
  const [fileSort, setFileSort] = useStoredJson<FileSort>(STORAGE_KEYS.fileSort, () =>
    readJsonItem(storage, STORAGE_KEYS.fileSort, DEFAULT_FILE_SORT, isFileSort),
  );
  const [files, setFiles] = useState<Listing | undefined>(undefined);

  const selection = useMemo(() => currentSelection(presets), [presets]);
  const tree = useMemo(() => buildTree(files), [files]);
  const syncable = useMemo(() => syncableTotals(files, selection), [files, selection]);

  const setSelection = (next: string[]) => {
    const replaced = replaceSelection(presets, next);
    if (replaced !== presets) setPresets(replaced);
  };

  return {
    path,
    setPath,
    presets,
    setPresets,
    expanded,
    toggleExpanded: (id: string) => setExpanded(toggleSet(expanded, id)),
    fileSort,
    setFileSort,
    files,
    setFiles,
    tree,
    selection,
    setSelection,
    toggleNode: (id: string) => setSelection(toggleSetRecursive(selection, id)),
    syncableCount: syncable.count,
    syncableSize: syncable.size,
  };
}

export type PageState = ReturnType<typeof usePageState>;
