import { useCallback } from "react";
import toast, { Toaster } from "react-hot-toast";
import { FileLibraryPanel } from "../FileSelector/FileLibraryPanel";
import { pickFolder } from "../host/commands";
import { libraryBody } from "../state/pageState";
import { networkWarning } from "../state/sharingHealth";
import { usePageState } from "../state/usePageState";
import { shownAddress } from "./address";
import { getErrorMessage } from "./getErrorMessage";
import { SidePanel } from "./SidePanel";
import { useConnection } from "./useConnection";
import { ERROR_TOAST_MS, useFolderHandOver } from "./useFolderHandOver";
import { useSharingHealth } from "./useSharingHealth";
import { useThemeMode } from "./useThemeMode";
import { useUpdatePrompts } from "./useUpdatePrompts";

const SYSTEM_SANS = 'system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif';

export function App() {
  const { state, actions, selection, tree, syncable } = usePageState();
  const [themeMode, setThemeMode, themeClass] = useThemeMode();
  const { hostname, address } = useConnection();
  useUpdatePrompts();
  useFolderHandOver(state.path, selection, actions);
  useSharingHealth(actions);
  const warning = networkWarning(state.networkCheck, shownAddress(address));

  const { chooseFolder } = actions;
  const pickRootDirectory = useCallback(() => {
    pickFolder().then(
      (folder) => {
        if (folder) chooseFolder(folder);
      },
      (error) => toast.error(getErrorMessage(error), { duration: ERROR_TOAST_MS }),
    );
  }, [chooseFolder]);

  return (
    <div className={`pl-root ${themeClass}`} data-testid="page-root">
      <div className="pl-glow pl-glow-1" aria-hidden="true" />
      <div className="pl-glow pl-glow-2" aria-hidden="true" />
      <div className="relative flex h-full w-full">
        <FileLibraryPanel
          body={libraryBody(state.path, state.listing)}
          files={state.listing?.files}
          syncableCount={syncable.count}
          onPickFolder={pickRootDirectory}
          browser={{ tree, selection, presets: state.presets, fileSort: state.fileSort, expanded: state.expanded, actions }}
        />
        <SidePanel
          themeMode={themeMode}
          onThemeMode={setThemeMode}
          hostname={hostname}
          address={address}
          sharing={state.sharing}
          warning={warning}
          path={state.path}
          syncableSize={syncable.size}
          onlineOnly={state.listing?.folder === state.path ? state.listing.files.online_only : 0}
          onPickFolder={pickRootDirectory}
        />
      </div>
      <Toaster
        position="bottom-center"
        containerStyle={{ fontFamily: SYSTEM_SANS }}
        toastOptions={{ success: { duration: 2000 }, error: { duration: ERROR_TOAST_MS } }}
      />
    </div>
  );
}
