import type { DeviceSnapshot } from "./sharingActivity";

/** Bytes moved over at most this long back make the shown speed. */
export const SPEED_WINDOW_MS = 3000;
/** The host is silent while nothing changes: a transfer unreported for this long is stalled. */
export const STALL_MS = 2000;

type Sample = { at: number; moved: number };

/** One device as the page follows it across events; times are the page's clock. */
export type DeviceTrack = {
  snapshot: DeviceSnapshot;
  seenAt: number;
  /** Recent moved-byte counts, oldest first. */
  samples: Sample[];
  /** When a transfer was last reported, if ever. */
  transferSeenAt: number | null;
};

export type ActivityState = { devices: DeviceTrack[] };

export const NO_ACTIVITY: ActivityState = { devices: [] };

/** Bytes the device has received since its last listing: finished files and the parts in flight. */
export function movedBytes(snapshot: DeviceSnapshot): number {
  return snapshot.transfers.reduce((sum, transfer) => sum + transfer.sent, snapshot.completedBytes);
}

function track(previous: DeviceTrack | undefined, snapshot: DeviceSnapshot, now: number): DeviceTrack {
  const sample = { at: now, moved: movedBytes(snapshot) };
  const earlier = previous?.samples ?? [];
  const last = earlier[earlier.length - 1];
  // A new listing or a cut transfer lowers the count: speed starts over from here.
  const kept = last && last.moved <= sample.moved ? earlier.filter((s, i) => i === earlier.length - 1 || s.at >= now - SPEED_WINDOW_MS) : [];
  return {
    snapshot,
    seenAt: now,
    samples: [...kept, sample],
    transferSeenAt: snapshot.transfers.length > 0 ? now : previous?.transferSeenAt ?? null,
  };
}

/** The state after one `sharing-activity` event, received at `now`; the board's order and set of devices hold. */
export function nextActivity(state: ActivityState, devices: DeviceSnapshot[], now: number): ActivityState {
  const byAddress = new Map(state.devices.map((device) => [device.snapshot.address, device]));
  return { devices: devices.map((snapshot) => track(byAddress.get(snapshot.address), snapshot, now)) };
}

/** Bytes per second over the recent samples; 0 once the transfers have gone quiet; null when it cannot be told. */
export function transferSpeed(device: DeviceTrack, now: number): number | null {
  if (device.snapshot.transfers.length === 0) return null;
  if (now - device.seenAt >= STALL_MS) return 0;
  const first = device.samples[0];
  const last = device.samples[device.samples.length - 1];
  if (last.at <= first.at) return null;
  return ((last.moved - first.moved) * 1000) / (last.at - first.at);
}
