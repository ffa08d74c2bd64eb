import { useEffect } from "react";
import { listen } from "../host/bridge";
import { checkForUpdates, createManualUpdateCheck } from "./updates";

/** The silent check at start and the checks the host's menu asks for. */
export function useUpdatePrompts(): void {
  useEffect(() => {
    checkForUpdates(false).catch((error) => console.error("update check failed:", error));
    const unlisten = listen("check-for-updates", createManualUpdateCheck());
    unlisten.catch((error) => console.error("could not listen for update checks:", error));
    return () => {
      unlisten.then((stop) => stop()).catch(() => {});
    };
  }, []);
}
