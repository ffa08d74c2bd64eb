// A phone syncing the fake host's library: what the sharing server's activity board would
// report every half second while the phone lists the files and downloads them one by one.
import type { DeviceSnapshot } from "../../activity/sharingActivity";
import type { ListedFile } from "../../state/types";

export type FakeSync = {
  address: string;
  /** Bytes the phone receives per second. */
  bytesPerSecond: number;
  /** How long after the folder is shared the phone connects. */
  startAfterMs: number;
};

export const SAMPLE_MS = 500;

/**
 * The board's snapshots of one whole sync, one per sample, ending with the phone gone.
 * `timeAt(i)` gives the host clock of sample i.
 */
export function* syncSnapshots(library: readonly ListedFile[], sync: FakeSync, timeAt: (sample: number) => number): Generator<DeviceSnapshot> {
  const listedBytes = library.reduce((sum, file) => sum + file.size, 0);
  const perSample = Math.max(1, Math.round((sync.bytesPerSecond * SAMPLE_MS) / 1000));
  let sample = 0;
  let completedFiles = 0;
  let completedBytes = 0;
  const snapshot = (connections: number, transfers: DeviceSnapshot["transfers"]): DeviceSnapshot => ({
    address: sync.address,
    connections,
    lastActivity: timeAt(sample++),
    listedFiles: library.length,
    listedBytes,
    completedFiles,
    completedBytes,
    transfers,
  });
  yield snapshot(1, []);
  let index = 0;
  let sent = 0;
  while (index < library.length) {
    let budget = perSample;
    while (budget > 0 && index < library.length) {
      const file = library[index];
      const step = Math.min(budget, file.size - sent);
      sent += step;
      budget -= step;
      if (sent >= file.size) {
        completedFiles++;
        completedBytes += file.size;
        index++;
        sent = 0;
      }
    }
    const current = library[index];
    yield snapshot(1, current ? [{ path: current.path, sent, total: current.size }] : []);
  }
  yield snapshot(0, []);
}

/** Plays one whole sync as the host's `sharing-activity` events, from `startAfterMs` on. */
export function playSync(library: readonly ListedFile[], sync: FakeSync, emit: (event: string, payload: unknown) => void): void {
  const snapshots = syncSnapshots(library, sync, () => Date.now());
  const next = () => {
    const step = snapshots.next();
    if (step.done) return;
    emit("sharing-activity", { devices: [step.value] });
    setTimeout(next, SAMPLE_MS);
  };
  setTimeout(next, sync.startAfterMs);
}
