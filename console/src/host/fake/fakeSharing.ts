// What the fake host says of sharing itself: a restart of its own that fails after the LAN
// address changed, and (as on Windows) the network's category and the firewall's verdict,
// worded as the desktop host words them.
import { SHARING_PORT } from "../../activity/firewallHint";
import type { FirewallVerdict, NetworkCategory } from "../../state/sharingHealth";

/** The LAN address changes and sharing cannot start on the new one. */
export type FakeSharingDrop = {
  /** The new address. */
  address: string;
  /** How long after the first set_paths the address changes. */
  afterMs: number;
  /** When the host's retry wins and it says sharing runs again; null: only a hand-over brings it back. */
  backAfterMs: number | null;
};

export type FakeNetwork = { network: NetworkCategory; firewall: FirewallVerdict; rule: string | null };

const PROFILE_TITLES: Partial<Record<NetworkCategory, string>> = { private: "Private network", domain: "Domain network" };

/** The repairs the desktop host gives for a network and verdict, in its words. */
function repairs({ network, firewall, rule }: FakeNetwork): string[] {
  const steps: string[] = [];
  if (network === "public") {
    steps.push("Windows treats this network as Public and keeps other devices out. If it is your home or office network, " +
      "open the network settings and set its network profile type to Private.");
  }
  const profile = PROFILE_TITLES[network] ?? "Public network";
  if (firewall === "blocked-by-rule") {
    steps.push(`The Windows Defender Firewall rule "${rule}" blocks Pellora Sync. Open Windows Defender Firewall with Advanced ` +
      "Security, select Inbound Rules, and disable or delete that rule.");
  } else if (firewall === "blocks-all") {
    steps.push("Windows Defender Firewall blocks all incoming connections on this network. In Windows Security › Firewall & " +
      `network protection › ${profile}, turn off "Blocks all incoming connections".`);
  } else if (firewall === "not-allowed") {
    steps.push("Windows Defender Firewall does not let Pellora Sync receive connections on this network. In Windows Security › " +
      `Firewall & network protection › Allow an app through firewall, allow Pellora Sync on ${profile}s.`);
  }
  return steps;
}

/** The `network-check` payload for the address sharing listens on. */
export function networkCheckPayload(address: string, check: FakeNetwork) {
  return {
    address,
    network: check.network,
    firewall: check.firewall,
    rule: check.firewall === "blocked-by-rule" ? check.rule : null,
    repairs: repairs(check),
    settings: check.network === "public" ? "ms-settings:network-status" : null,
  };
}

type Emit = (event: string, payload: unknown) => void;

/**
 * Plays the drop: the address changes, the host's own restart fails on the new one, and,
 * when `backAfterMs` is set, its retry later wins. `moved` then tells the host its new address.
 */
export function playSharingDrop(drop: FakeSharingDrop, emit: Emit, moved: (address: string) => void): void {
  setTimeout(() => {
    emit("lan-address-changed", { address: drop.address });
    emit("sharing-status", {
      running: false,
      error: `Could not start local sharing on ${drop.address}:${SHARING_PORT} (port in use by another program)`,
    });
    moved(drop.address);
    if (drop.backAfterMs !== null) setTimeout(() => emit("sharing-status", { running: true }), drop.backAfterMs);
  }, drop.afterMs);
}
