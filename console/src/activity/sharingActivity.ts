// The host's `sharing-activity` event: what each phone is doing, sampled from the sharing
// server. Nothing arrives while the server is idle, so no event yet means no device yet.
export const SHARING_ACTIVITY = "sharing-activity";

export type Transfer = { path: string; sent: number; total: number };

export type DeviceSnapshot = {
  address: string;
  /** Open connections now; 0 once the phone has gone. */
  connections: number;
  /** Milliseconds since the Unix epoch. */
  lastActivity: number;
  /** Files and bytes of this address's last /files answer; null before it asked. */
  listedFiles: number | null;
  listedBytes: number | null;
  /** Whole files finished since that answer, and their bytes. */
  completedFiles: number;
  completedBytes: number;
  transfers: Transfer[];
};

const isCount = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value) && value >= 0;
const isCountOrNull = (value: unknown): value is number | null => value === null || isCount(value);

function transferFrom(value: unknown): Transfer | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { path, sent, total } = value as Record<string, unknown>;
  if (typeof path !== "string" || !isCount(sent) || !isCount(total)) return undefined;
  return { path, sent, total };
}

function deviceFrom(value: unknown): DeviceSnapshot | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const device = value as Record<string, unknown>;
  const { address, connections, lastActivity, listedFiles, listedBytes, completedFiles, completedBytes } = device;
  if (typeof address !== "string" || !isCount(connections) || !isCount(lastActivity)) return undefined;
  if (!isCountOrNull(listedFiles) || !isCountOrNull(listedBytes)) return undefined;
  if (!isCount(completedFiles) || !isCount(completedBytes) || !Array.isArray(device.transfers)) return undefined;
  const transfers = device.transfers.map(transferFrom);
  if (transfers.some((transfer) => transfer === undefined)) return undefined;
  return {
    address, connections, lastActivity, listedFiles, listedBytes, completedFiles, completedBytes,
    transfers: transfers as Transfer[],
  };
}

/** The devices of an event's payload, or undefined when it is not shaped as agreed. */
export function devicesFromActivity(payload: unknown): DeviceSnapshot[] | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const { devices } = payload as { devices?: unknown };
  if (!Array.isArray(devices)) return undefined;
  const parsed = devices.map(deviceFrom);
  return parsed.some((device) => device === undefined) ? undefined : (parsed as DeviceSnapshot[]);
}
