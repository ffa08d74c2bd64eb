import { toggleSet } from "./expanded";
import type { Listing } from "./listing";
import { createPreset, deletePreset, switchPreset } from "./presets";
import { currentSelection, replaceSelection, toggleSetRecursive } from "./selection";
import { sameSharingStatus, SHARING_RUNNING, type NetworkCheck, type SharingStatus } from "./sharingHealth";
import { applyNewSortField } from "./sort";
import { DEFAULT_FILE_SORT, isExpandedSet, isFileSort, isText, readJsonItem, readPresets, STORAGE_KEYS } from "./storage";
import type { FileSort, PresetsState, SortField } from "./types";

/** A file list and the source folder it was listed from ("" for the empty list of no folder). */
export type FolderListing = { folder: string; files: Listing };

/**
 * What the page keeps: the stored choices and the current file list. A new kind of fact joins
 * as one more field and the actions that change it; views derive the rest.
 */
export type PageState = {
  path: string;
  presets: PresetsState;
  expanded: string[];
  fileSort: FileSort;
  /** Absent until the first hand-over has ended; then always the newest list. */
  listing: FolderListing | undefined;
  /** Running unless the host said a restart of its own failed, until it or a hand-over says otherwise. */
  sharing: SharingStatus;
  /** The host's newest word on the network and the firewall; absent where it checks neither. */
  networkCheck: NetworkCheck | undefined;
};

export type PageAction =
  | { type: "folderChosen"; path: string }
  | { type: "presetSwitched"; name: string }
  | { type: "presetCreated"; name: string }
  | { type: "presetDeleted"; name: string }
  | { type: "selectionReplaced"; selection: string[] }
  | { type: "nodeToggled"; id: string }
  | { type: "folderExpandedToggled"; id: string }
  | { type: "sortFieldChosen"; field: SortField }
  | { type: "filesListed"; listing: FolderListing }
  /** From the host's status event, or running once a hand-over's `set_paths` has succeeded. */
  | { type: "sharingReported"; status: SharingStatus }
  | { type: "networkChecked"; check: NetworkCheck };

const withPresets = (state: PageState, presets: PresetsState | null): PageState =>
  presets === null || presets === state.presets ? state : { ...state, presets };

/** The page's state after one action; every action reads the state it is applied to, never an older one. */
export function pageReducer(state: PageState, action: PageAction): PageState {
  switch (action.type) {
    case "folderChosen":
      return action.path === state.path ? state : { ...state, path: action.path };
    case "presetSwitched":
      return withPresets(state, switchPreset(state.presets, action.name));
    case "presetCreated":
      return withPresets(state, createPreset(state.presets, action.name));
    case "presetDeleted":
      return withPresets(state, deletePreset(state.presets, action.name));
    case "selectionReplaced":
      return withPresets(state, replaceSelection(state.presets, action.selection));
    case "nodeToggled": {
      const toggled = toggleSetRecursive(currentSelection(state.presets), action.id);
      return withPresets(state, replaceSelection(state.presets, toggled));
    }
    case "folderExpandedToggled":
      return { ...state, expanded: toggleSet(state.expanded, action.id) };
    case "sortFieldChosen":
      return { ...state, fileSort: applyNewSortField(state.fileSort, action.field) };
    case "filesListed":
      return { ...state, listing: action.listing };
    case "sharingReported":
      return sameSharingStatus(state.sharing, action.status) ? state : { ...state, sharing: action.status };
    case "networkChecked":
      return { ...state, networkCheck: action.check };
  }
}

/** The fields kept in local storage, with their keys. */
const STORED_FIELDS = {
  path: STORAGE_KEYS.path,
  presets: STORAGE_KEYS.presets,
  expanded: STORAGE_KEYS.expandedNodes,
  fileSort: STORAGE_KEYS.fileSort,
} as const;

type StoredField = keyof typeof STORED_FIELDS;

/** The state as the page starts: the stored choices, no file list yet, sharing taken to run. */
export function readPageState(storage: Storage | null): PageState {
  return {
    path: readJsonItem(storage, STORAGE_KEYS.path, "", isText),
    presets: readPresets(storage),
    expanded: readJsonItem(storage, STORAGE_KEYS.expandedNodes, [], isExpandedSet),
    fileSort: readJsonItem(storage, STORAGE_KEYS.fileSort, DEFAULT_FILE_SORT, isFileSort),
    listing: undefined,
    sharing: SHARING_RUNNING,
    networkCheck: undefined,
  };
}

/** The stored items that differ between two states, as [key, new value]: what a change must write. */
export function storedChanges(before: PageState, after: PageState): [string, unknown][] {
  return (Object.keys(STORED_FIELDS) as StoredField[])
    .filter((field) => before[field] !== after[field])
    .map((field) => [STORED_FIELDS[field], after[field]]);
}

/** What the library panel shows below its header. */
export type LibraryBody = "first-run" | "indexing" | "no-syncable-files" | "tree";

/**
 * Until a folder is chosen, the way to choose one; then the indexing placeholder until a list is
 * known. An empty list says so only when it is the current folder's: the empty list of no folder,
 * or of the folder before, is no news about the folder being listed now.
 */
export function libraryBody(path: string, listing: FolderListing | undefined): LibraryBody {
  if (path === "") return "first-run";
  if (listing === undefined) return "indexing";
  if (listing.files.folder.length > 0) return "tree";
  return listing.folder === path ? "no-syncable-files" : "indexing";
}
