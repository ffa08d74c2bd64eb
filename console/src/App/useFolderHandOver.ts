import { useEffect, useState } from "react";
import toast from "react-hot-toast";
import { listFiles, setPaths } from "../host/commands";
import type { FolderListing } from "../state/pageState";
import { getErrorMessage } from "./getErrorMessage";
import { handOver, handOverSequence, reportingShared } from "./handOver";

export const HAND_OVER_WAIT_MS = 2000;
export const ERROR_TOAST_MS = 5000;

export type HandOverReports = {
  showListing: (listing: FolderListing) => void;
  /** The host serves the folder: whatever stopped sharing before, it runs now. */
  sharingRestarted: () => void;
};

/**
 * Hands the folder and selection to the host once they have been still for two seconds,
 * then fetches the listing. Every change restarts the wait and supersedes the hand-over
 * before it, whose answers are then dropped; a pending wait dies with the page.
 */
export function useFolderHandOver(path: string, selection: string[], { showListing, sharingRestarted }: HandOverReports): void {
  const [sequence] = useState(handOverSequence);
  const [host] = useState(() => reportingShared({ setPaths, listFiles }, sharingRestarted));
  // Compared by content: a new list with the same entries is no change.
  const selectionKey = JSON.stringify(selection);
  useEffect(() => {
    const id = sequence.begin();
    const timer = setTimeout(() => {
      const request = { path, selectedRoots: JSON.parse(selectionKey) as string[] };
      void handOver(request, host, sequence, id).then((outcome) => {
        if (outcome.kind === "listed") showListing(outcome.listing);
        else if (outcome.kind === "failed") toast.error(getErrorMessage(outcome.error), { duration: ERROR_TOAST_MS });
      });
    }, HAND_OVER_WAIT_MS);
    return () => clearTimeout(timer);
  }, [path, selectionKey, sequence, host, showListing]);
}
