// The fake host's update offer and its download, with the progress messages of the real updater.
import type { HostMessage } from "../protocol";

export type FakeUpdate = {
  version: string;
  currentVersion: string;
  date: string;
  body: string;
  /** Chunk sizes sent as progress; the total is announced as their sum. */
  chunks: number[];
};

const UPDATE_RID = 7;

export function updateOffer(update: FakeUpdate | null) {
  if (!update) return null;
  const { version, currentVersion, date, body } = update;
  return { rid: UPDATE_RID, currentVersion, version, date, body, rawJson: { version } };
}

export function downloadAndInstall(update: FakeUpdate | null, args: Record<string, unknown>, send: (message: HostMessage) => void): null {
  if (args.rid !== UPDATE_RID || !update) throw "unknown update";
  const channel = args.channel as number;
  const progress = (message: unknown) => send({ kind: "channel", channel, message });
  progress({ event: "Started", data: { contentLength: update.chunks.reduce((a, b) => a + b, 0) } });
  for (const chunkLength of update.chunks) progress({ event: "Progress", data: { chunkLength } });
  progress({ event: "Finished" });
  return null;
}
