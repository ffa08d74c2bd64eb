import { useEffect, useMemo, useReducer, useRef, type Dispatch } from "react";
import { pageReducer, readPageState, storedChanges, type FolderListing, type PageAction, type PageState } from "./pageState";
import { currentSelection, syncableTotals } from "./selection";
import { SHARING_RUNNING, type NetworkCheck, type SharingStatus } from "./sharingHealth";
import { pageStorage, writeJsonItem } from "./storage";
import { buildTree } from "./tree";
import type { SortField } from "./types";

const storage = pageStorage();

/** Writes every stored item that changed, once the change is drawn; nothing at start, when nothing changed. */
function useStoredItems(state: PageState): void {
  const written = useRef(state);
  useEffect(() => {
    for (const [key, value] of storedChanges(written.current, state)) writeJsonItem(storage, key, value);
    written.current = state;
  }, [state]);
}

/** What the views may ask of the page state; each function keeps its identity for the page's life. */
export function pageActions(dispatch: Dispatch<PageAction>) {
  return {
    chooseFolder: (path: string) => dispatch({ type: "folderChosen", path }),
    presets: {
      switchTo: (name: string) => dispatch({ type: "presetSwitched", name }),
      create: (name: string) => dispatch({ type: "presetCreated", name }),
      remove: (name: string) => dispatch({ type: "presetDeleted", name }),
    },
    clearSelection: () => dispatch({ type: "selectionReplaced", selection: [] }),
    toggleNode: (id: string) => dispatch({ type: "nodeToggled", id }),
    toggleExpanded: (id: string) => dispatch({ type: "folderExpandedToggled", id }),
    chooseSortField: (field: SortField) => dispatch({ type: "sortFieldChosen", field }),
    showListing: (listing: FolderListing) => dispatch({ type: "filesListed", listing }),
    reportSharing: (status: SharingStatus) => dispatch({ type: "sharingReported", status }),
    sharingRestarted: () => dispatch({ type: "sharingReported", status: SHARING_RUNNING }),
    reportNetworkCheck: (check: NetworkCheck) => dispatch({ type: "networkChecked", check }),
  };
}

export type PageActions = ReturnType<typeof pageActions>;
export type PresetActions = PageActions["presets"];

/** The page's state, what is derived from it, and the actions on it. */
export function usePageState() {
  const [state, dispatch] = useReducer(pageReducer, storage, readPageState);
  useStoredItems(state);
  const actions = useMemo(() => pageActions(dispatch), []);
  const files = state.listing?.files;
  const selection = useMemo(() => currentSelection(state.presets), [state.presets]);
  const tree = useMemo(() => buildTree(files), [files]);
  const syncable = useMemo(() => syncableTotals(files, selection), [files, selection]);
  return { state, actions, selection, tree, syncable };
}
