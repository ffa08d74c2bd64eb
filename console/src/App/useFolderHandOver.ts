import { useEffect } from "react";
import toast from "react-hot-toast";
import { listFiles, setPaths } from "../host/commands";
import { listingOf, type Listing } from "../state/listing";
import { getErrorMessage } from "./getErrorMessage";

export const HAND_OVER_WAIT_MS = 2000;
export const ERROR_TOAST_MS = 5000;

/**
 * Hands the folder and selection to the host once they have been still for two seconds,
 * then fetches the listing. Every change restarts the wait; a pending wait dies with the page.
 */
export function useFolderHandOver(path: string, selection: string[], setFiles: (files: Listing) => void): void {
  // Compared by content: a new list with the same entries is no change.
  const selectionKey = JSON.stringify(selection);
  useEffect(() => {
    const timer = setTimeout(() => {
      if (!path) {
        setFiles(listingOf([]));
        return;
      }
      setPaths(path, JSON.parse(selectionKey) as string[])
        .then(() => listFiles())
        .then(setFiles, (error) => toast.error(getErrorMessage(error), { duration: ERROR_TOAST_MS }));
    }, HAND_OVER_WAIT_MS);
    return () => clearTimeout(timer);
  }, [path, selectionKey, setFiles]);
}
