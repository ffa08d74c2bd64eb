import { Server, Wifi, WifiOff } from "lucide-react";
import { shownAddress, type Address } from "../App/address";
import type { NetworkWarning as Warning, SharingStatus } from "../state/sharingHealth";
import { CopyButton } from "./CopyButton";
import { NetworkWarning } from "./NetworkWarning";
import { StatCard } from "./StatCard";

const LOADING = "Loading...";

type Props = { hostname?: string; address?: Address; sharing: SharingStatus; warning?: Warning };

/** Why the address card offers no address: none on a private LAN, or nobody listening on it. */
function addressTrouble(address: Address | undefined, sharing: SharingStatus) {
  if (address !== undefined && "error" in address) {
    return { icon: <Wifi size={18} />, value: "Private LAN unavailable", detail: address.error, detailWraps: false };
  }
  // Offering to copy an address nobody listens on would send the phone nowhere; the host's text says why.
  if (!sharing.running) return { icon: <WifiOff size={18} />, value: "Sharing is not running", detail: sharing.error, detailWraps: true };
  return undefined;
}

/** The address card: the address to type into the phone, or why there is none to type. */
function AddressCard({ address, trouble }: { address?: Address; trouble: ReturnType<typeof addressTrouble> }) {
  if (trouble) {
    return <StatCard iconClassName="pl-icon-circle-error" label="IP Address" valueClassName="pl-card-value-error" {...trouble} />;
  }
  const value = shownAddress(address) ?? LOADING;
  return (
    <StatCard
      icon={<Wifi size={18} />}
      iconClassName="pl-icon-circle-address"
      label="IP Address"
      value={value}
      action={<CopyButton text={value} label="IP Address" />}
    />
  );
}

export function ConnectionSection({ hostname, address, sharing, warning }: Props) {
  const hostText = hostname ?? LOADING;
  const trouble = addressTrouble(address, sharing);
  return (
    <section className="pl-section">
      <h2 className="pl-eyebrow tracking-[0.32em]">Connection</h2>
      <p className="pl-section-text">Share either address with the app on your phone.</p>
      <div className="pl-cards">
        <StatCard
          icon={<Server size={18} />}
          iconClassName="pl-icon-circle-host"
          label="Hostname"
          value={hostText}
          action={<CopyButton text={hostText} label="Hostname" />}
        />
        <AddressCard address={address} trouble={trouble} />
      </div>
      {!trouble && (
        <p className="pl-section-text mt-1">Connect this computer to the same Wi-Fi or Ethernet network as your device.</p>
      )}
      {warning && <NetworkWarning warning={warning} />}
    </section>
  );
}
