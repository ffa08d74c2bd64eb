// Whether phones can reach the shared folder, as the host reports it: whether sharing runs
// after a restart the host made by itself, and (on Windows) whether the network and the
// firewall let phones in.

export const SHARING_STATUS = "sharing-status";
export const NETWORK_CHECK = "network-check";

/** Whether sharing listens on the address shown; when not, the host's text says why. */
export type SharingStatus = { running: true } | { running: false; error: string };

export const SHARING_RUNNING: SharingStatus = { running: true };

/** Whether two reports say the same: a repeated report changes nothing on the page. */
export function sameSharingStatus(a: SharingStatus, b: SharingStatus): boolean {
  if (a.running || b.running) return a.running === b.running;
  return a.error === b.error;
}

const NETWORKS = ["public", "private", "domain", "unknown"] as const;
const FIREWALL_VERDICTS = ["allowed", "blocked-by-rule", "blocks-all", "not-allowed", "unknown"] as const;

export type NetworkCategory = (typeof NETWORKS)[number];
export type FirewallVerdict = (typeof FIREWALL_VERDICTS)[number];

/** What the page reads of the host's `network-check` payload (the winning rule's name is in the repairs). */
export type NetworkCheck = {
  /** The address sharing listens on. */
  address: string;
  network: NetworkCategory;
  firewall: FirewallVerdict;
  /** What the user can do, as full sentences to show as they are. */
  repairs: string[];
  /** The settings page of the network's profile type, for a Public network. */
  settings: string | null;
};

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;
const isOneOf = <T extends string>(words: readonly T[], value: unknown): value is T =>
  typeof value === "string" && (words as readonly string[]).includes(value);

/** The host's `sharing-status` payload, or undefined when it is not shaped as agreed. */
export function sharingStatusFrom(payload: unknown): SharingStatus | undefined {
  if (!isObject(payload)) return undefined;
  if (payload.running === true) return SHARING_RUNNING;
  if (payload.running === false && typeof payload.error === "string") return { running: false, error: payload.error };
  return undefined;
}

/** The host's `network-check` payload, or undefined when it is not shaped as agreed. */
export function networkCheckFrom(payload: unknown): NetworkCheck | undefined {
  if (!isObject(payload)) return undefined;
  const { address, network, firewall, repairs, settings } = payload;
  if (typeof address !== "string" || !isOneOf(NETWORKS, network) || !isOneOf(FIREWALL_VERDICTS, firewall)) return undefined;
  if (!Array.isArray(repairs) || !repairs.every((step) => typeof step === "string")) return undefined;
  if (settings !== null && typeof settings !== "string") return undefined;
  return { address, network, firewall, repairs, settings };
}

/** Verdicts under which the firewall keeps phones out. */
const IN_THE_WAY: readonly FirewallVerdict[] = ["blocked-by-rule", "blocks-all", "not-allowed"];

/** What the panel warns about: the repairs, and the settings page when the network is Public. */
export type NetworkWarning = { repairs: string[]; settings: string | null };

/**
 * The warning to show, or none when phones can come in. A check of another address than the one
 * shown is about a network sharing has left: it says nothing until the host checks the new one.
 */
export function networkWarning(check: NetworkCheck | undefined, shownAddress: string | undefined): NetworkWarning | undefined {
  if (check === undefined || check.address !== shownAddress) return undefined;
  if (check.network !== "public" && !IN_THE_WAY.includes(check.firewall)) return undefined;
  return { repairs: check.repairs, settings: check.settings };
}
