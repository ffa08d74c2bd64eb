import { useEffect, useState } from "react";
import toast from "react-hot-toast";
import { listFiles, setPaths } from "../host/commands";
import type { FolderListing } from "../state/pageState";
import { getErrorMessage } from "./getErrorMessage";
import { handOver, handOverSequence, type HandOverHost } from "./handOver";

export const HAND_OVER_WAIT_MS = 2000;
export const ERROR_TOAST_MS = 5000;

export type HandOverReports = {
  showListing: (listing: FolderListing) => void;
  /** The host serves the folder: whatever stopped sharing before, it runs now. */
  sharingRestarted: () => void;
};

/** The host calls of a hand-over; a `set_paths` that succeeds says at once that sharing runs, before the listing. */
function handOverHost(sharingRestarted: () => void): HandOverHost {
  return {
    setPaths: async (path, selectedRoots) => {
      const answer = await setPaths(path, selectedRoots);
      sharingRestarted();
      return answer;
    },
    listFiles,
  };
}

/**
 * Hands the folder and selection to the host once they have been still for two seconds,
 * then fetches the listing. Every change restarts the wait and supersedes the hand-over
 * before it, whose answers are then dropped; a pending wait dies with the page.
 */
export function useFolderHandOver(path: string, selection: string[], { showListing, sharingRestarted }: HandOverReports): void {
  const [sequence] = useState(handOverSequence);
  const [host] = useState(() => handOverHost(sharingRestarted));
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
