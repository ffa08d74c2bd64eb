import { useEffect, useState } from "react";
import { checkForUpdates, createManualUpdateCheck } from "./updates";
import { useHostEvent } from "./useHostEvent";

/** The silent check at start and the checks the host's menu asks for. */
export function useUpdatePrompts(): void {
  const [manualCheck] = useState(createManualUpdateCheck);
  useEffect(() => {
    checkForUpdates(false).catch((error) => console.error("update check failed:", error));
  }, []);
  useHostEvent("check-for-updates", manualCheck);
}
