import { listingOf, type Listing } from "../state/listing";
import type { FolderListing } from "../state/pageState";

export type HandOverRequest = { path: string; selectedRoots: string[] };

/** The two host calls of a hand-over. */
export type HandOverHost = {
  setPaths(path: string, selectedRoots: string[]): Promise<unknown>;
  listFiles(): Promise<Listing>;
};

export type HandOverOutcome =
  | { kind: "listed"; listing: FolderListing }
  | { kind: "failed"; error: unknown }
  /** A newer hand-over began meanwhile: this one's answer, success or failure, is dropped. */
  | { kind: "superseded" };

/**
 * The same calls, telling `sharingRestarted` as soon as a `set_paths` succeeds: the host then
 * serves the folder, so sharing runs, whatever the listing after it does. A superseded
 * hand-over's success counts too: the host ran sharing when it answered.
 */
export function reportingShared(host: HandOverHost, sharingRestarted: () => void): HandOverHost {
  return {
    setPaths: async (path, selectedRoots) => {
      const answer = await host.setPaths(path, selectedRoots);
      sharingRestarted();
      return answer;
    },
    listFiles: () => host.listFiles(),
  };
}

/** Numbers the hand-overs of a page; only the newest one's answers count. */
export function handOverSequence() {
  let newest = 0;
  return {
    /** The identity of a new hand-over; every earlier one is superseded from now on. */
    begin: (): number => ++newest,
    isNewest: (id: number): boolean => id === newest,
  };
}

export type HandOverSequence = ReturnType<typeof handOverSequence>;

const SUPERSEDED: HandOverOutcome = { kind: "superseded" };

/**
 * Hands the folder and selection to the host and lists the folder; no folder means an empty list
 * and no call. Whatever answers after `id` stopped being the newest is dropped, and a superseded
 * hand-over asks for no listing.
 */
export async function handOver(
  request: HandOverRequest,
  host: HandOverHost,
  sequence: HandOverSequence,
  id: number,
): Promise<HandOverOutcome> {
  if (request.path === "") return { kind: "listed", listing: { folder: "", files: listingOf([]) } };
  const current = () => sequence.isNewest(id);
  try {
    await host.setPaths(request.path, request.selectedRoots);
    if (!current()) return SUPERSEDED;
    const files = await host.listFiles();
    return current() ? { kind: "listed", listing: { folder: request.path, files } } : SUPERSEDED;
  } catch (error) {
    return current() ? { kind: "failed", error } : SUPERSEDED;
  }
}
