import type { DeviceSnapshot } from "./sharingActivity";

/**
 * The shown speed is the bytes moved over this long before the latest event. Phones and socket
 * buffers move data in bursts with quiet seconds between them, and the host is silent while
 * nothing moves, so a shorter look would swing between a burst's rate and nothing.
 */
export const SPEED_WINDOW_MS = 5000;

type Sample = { at: number; moved: number };

/** One device as the page follows it across events; times are the page's clock. */
export type DeviceTrack = {
  snapshot: DeviceSnapshot;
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
  const kept = last && last.moved <= sample.moved ? earlier.slice(windowBase(earlier, now)) : [];
  return {
    snapshot,
    samples: [...kept, sample],
    transferSeenAt: snapshot.transfers.length > 0 ? now : previous?.transferSeenAt ?? null,
  };
}

/** The state after one `sharing-activity` event, received at `now`; the board's order and set of devices hold. */
export function nextActivity(state: ActivityState, devices: DeviceSnapshot[], now: number): ActivityState {
  const byAddress = new Map(state.devices.map((device) => [device.snapshot.address, device]));
  return { devices: devices.map((snapshot) => track(byAddress.get(snapshot.address), snapshot, now)) };
}

/** Index of the sample that gives the count at the window's start: the newest one at or before it, else the first. */
function windowBase(samples: readonly Sample[], end: number): number {
  let base = 0;
  while (base + 1 < samples.length && samples[base + 1].at <= end - SPEED_WINDOW_MS) base++;
  return base;
}

/**
 * Bytes per second over the window before the latest event, or over all samples while they
 * span less. Held between events, since silence from the host means the count stood still
 * but says nothing about a burst to come; null while nothing is in flight or it cannot be told.
 */
export function transferSpeed(device: DeviceTrack): number | null {
  if (device.snapshot.transfers.length === 0) return null;
  const { samples } = device;
  const latest = samples[samples.length - 1];
  const base = samples[windowBase(samples, latest.at)];
  const span = Math.min(SPEED_WINDOW_MS, latest.at - base.at);
  if (span <= 0) return null;
  return ((latest.moved - base.moved) * 1000) / span;
}
