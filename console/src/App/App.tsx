import { useCallback } from "react";
import toast, { Toaster } from "react-hot-toast";
import { FileLibraryPanel } from "../FileSelector/FileLibraryPanel";
import { pickFolder } from "../host/commands";
import { usePageState } from "../state/usePageState";
import { getErrorMessage } from "./getErrorMessage";
import { SidePanel } from "./SidePanel";
import { useConnection } from "./useConnection";
import { ERROR_TOAST_MS, useFolderHandOver } from "./useFolderHandOver";
import { useThemeMode } from "./useThemeMode";
import { useUpdatePrompts } from "./useUpdatePrompts";

const SYSTEM_SANS = 'system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif';

export function App() {
  const page = usePageState();
  const [themeMode, setThemeMode, themeClass] = useThemeMode();
  const { hostname, address } = useConnection();
  useUpdatePrompts();
  useFolderHandOver(page.path, page.selection, page.setFiles);

  const { setPath } = page;
  const pickRootDirectory = useCallback(() => {
    pickFolder().then(
      (folder) => {
        if (folder) setPath(folder);
      },
      (error) => toast.error(getErrorMessage(error), { duration: ERROR_TOAST_MS }),
    );
  }, [setPath]);

  return (
    <div className={`pl-root ${themeClass}`} data-testid="page-root">
      <div className="pl-glow pl-glow-1" aria-hidden="true" />
      <div className="pl-glow pl-glow-2" aria-hidden="true" />
      <div className="relative flex h-full w-full">
        <FileLibraryPanel page={page} />
        <SidePanel
          themeMode={themeMode}
          onThemeMode={setThemeMode}
          hostname={hostname}
          address={address}
          path={page.path}
          syncableSize={page.syncableSize}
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
