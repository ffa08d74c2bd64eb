import { Server, Wifi } from "lucide-react";
import type { Address } from "../App/address";
import { CopyButton } from "./CopyButton";
import { StatCard } from "./StatCard";

const LOADING = "Loading...";

export function ConnectionSection({ hostname, address }: { hostname?: string; address?: Address }) {
  const hostText = hostname ?? LOADING;
  const failed = address !== undefined && "error" in address;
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
        {failed ? (
          <StatCard
            icon={<Wifi size={18} />}
            iconClassName="pl-icon-circle-error"
            label="IP Address"
            value="Private LAN unavailable"
            valueClassName="pl-card-value-error"
            detail={address.error}
          />
        ) : (
          <StatCard
            icon={<Wifi size={18} />}
            iconClassName="pl-icon-circle-address"
            label="IP Address"
            value={address?.value ?? LOADING}
            action={<CopyButton text={address?.value ?? LOADING} label="IP Address" />}
          />
        )}
      </div>
      {!failed && (
        <p className="pl-section-text mt-1">Connect this computer to the same Wi-Fi or Ethernet network as your device.</p>
      )}
    </section>
  );
}
