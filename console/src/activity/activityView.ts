import { formatSize } from "../state/formatSize";
import { movedBytes, transferSpeed, type ActivityState, type DeviceTrack } from "./activityTracking";
import { relativeTime } from "./relativeTime";

/** With an address shown but no device after this long, the page says what usually stops phones. */
export const HINT_AFTER_MS = 120_000;
/** A connected phone that stops downloading for this long has finished its sync. */
export const SYNC_PAUSE_MS = 10_000;

export type Progress = { fraction: number; text: string };

export type CurrentFile = { path: string; name: string; progress: Progress; others: number };

export type DeviceView = {
  address: string;
  status: "Downloading" | "Connected" | "Not connected";
  current?: CurrentFile;
  /** "134 of 2,000 files · 1.2 GB of 12.3 GB" with the sync's overall progress when its size is known. */
  counts?: string;
  overall?: Progress;
  speed?: string;
  lastSync?: string;
};

export type ActivityView = { waiting: boolean; showHint: boolean; devices: DeviceView[] };

export type ViewContext = {
  now: number;
  locale: string | undefined;
  /** Since when the page shows the computer's address; undefined while it has none. */
  addressShownSince: number | undefined;
};

const size = (bytes: number) => formatSize(bytes, 2);
const fraction = (part: number, whole: number) => (whole > 0 ? Math.min(1, Math.max(0, part / whole)) : 0);
const files = (count: number, locale: string | undefined) => `${count.toLocaleString(locale)} ${count === 1 ? "file" : "files"}`;

function countsText(device: DeviceTrack, moved: number, locale: string | undefined): string {
  const { completedFiles, listedFiles, listedBytes } = device.snapshot;
  const fileText = listedFiles === null
    ? files(completedFiles, locale)
    : `${completedFiles.toLocaleString(locale)} of ${files(listedFiles, locale)}`;
  const byteText = listedBytes === null ? size(moved) : `${size(moved)} of ${size(listedBytes)}`;
  return `${fileText} · ${byteText}`;
}

function currentFile(device: DeviceTrack): CurrentFile | undefined {
  const [first, ...others] = device.snapshot.transfers;
  if (!first) return undefined;
  return {
    path: first.path,
    name: first.path.slice(first.path.lastIndexOf("/") + 1) || first.path,
    progress: { fraction: fraction(first.sent, first.total), text: `${size(first.sent)} of ${size(first.total)}` },
    others: others.length,
  };
}

function deviceView(device: DeviceTrack, { now, locale }: ViewContext): DeviceView {
  const { snapshot } = device;
  const moved = movedBytes(snapshot);
  const downloading = snapshot.transfers.length > 0;
  const syncing = downloading
    || (snapshot.connections > 0 && device.transferSeenAt !== null && now - device.transferSeenAt < SYNC_PAUSE_MS);
  const status = downloading ? "Downloading" : snapshot.connections > 0 ? "Connected" : "Not connected";
  if (syncing) {
    const speed = transferSpeed(device);
    const counts = countsText(device, moved, locale);
    return {
      address: snapshot.address,
      status,
      current: currentFile(device),
      counts,
      overall: snapshot.listedBytes === null ? undefined : { fraction: fraction(moved, snapshot.listedBytes), text: counts },
      speed: speed === null ? undefined : `${size(speed)}/s`,
    };
  }
  const lastSync = snapshot.completedFiles > 0
    ? `Last sync ${relativeTime(snapshot.lastActivity, now, locale)}: ${files(snapshot.completedFiles, locale)}, ${size(snapshot.completedBytes)}`
    : undefined;
  return { address: snapshot.address, status, lastSync };
}

/** What the Activity section shows at `now`. */
export function activityView(state: ActivityState, context: ViewContext): ActivityView {
  const waiting = state.devices.length === 0;
  const since = context.addressShownSince;
  return {
    waiting,
    showHint: waiting && since !== undefined && context.now - since >= HINT_AFTER_MS,
    devices: state.devices.map((device) => deviceView(device, context)),
  };
}
