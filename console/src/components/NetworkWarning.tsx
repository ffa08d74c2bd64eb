import { ShieldAlert } from "lucide-react";
import { useState } from "react";
import { openNetworkSettings } from "../host/commands";
import type { NetworkWarning as Warning } from "../state/sharingHealth";
import { CopyButton } from "./CopyButton";

/** How to get to the network settings by hand: where the host could not open them itself. */
function SettingsByHand({ settings }: { settings: string }) {
  return (
    <div className="mt-1 flex items-center gap-1">
      <p className="min-w-0 flex-1">
        To open the network settings, press Windows+R, enter <code className="pl-code-inline">{settings}</code> and
        press Enter.
      </p>
      <CopyButton text={settings} label="Settings Link" />
    </div>
  );
}

/**
 * The settings of a Public network: a button that has the host open them (the address is the
 * host's own, the page sends none). A host that cannot (the command not offered, or Windows
 * refused) leaves the way by hand in its place.
 */
function SettingsLink({ settings }: { settings: string }) {
  const [byHand, setByHand] = useState(false);
  if (byHand) return <SettingsByHand settings={settings} />;
  const open = () =>
    openNetworkSettings().catch((error) => {
      console.warn("could not open the network settings:", error);
      setByHand(true);
    });
  return (
    <div className="mt-1">
      <button type="button" className="pl-change pl-warning-action" onClick={open}>
        Open network settings
      </button>
    </div>
  );
}

/** What keeps phones out on this network, with the host's repairs as it words them. */
export function NetworkWarning({ warning }: { warning: Warning }) {
  return (
    <div className="pl-warning mt-2" role="alert" aria-label="Windows may keep your phone out">
      <div className="pl-warning-title">
        <ShieldAlert size={14} aria-hidden="true" />
        Windows may keep your phone out
      </div>
      {warning.repairs.map((step) => (
        <p key={step} className="mt-1">{step}</p>
      ))}
      {warning.settings && <SettingsLink settings={warning.settings} />}
    </div>
  );
}
