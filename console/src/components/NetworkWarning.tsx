import { ShieldAlert } from "lucide-react";
import type { NetworkWarning as Warning } from "../state/sharingHealth";
import { CopyButton } from "./CopyButton";

/**
 * What keeps phones out on this network, with the host's repairs as it words them. The page
 * cannot open the settings page itself (the window opens nothing outside the app), so it says
 * how to get there.
 */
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
      {warning.settings && (
        <div className="mt-1 flex items-center gap-1">
          <p className="min-w-0 flex-1">
            To open the network settings, press Windows+R, enter <code className="pl-code-inline">{warning.settings}</code> and
            press Enter.
          </p>
          <CopyButton text={warning.settings} label="Settings Link" />
        </div>
      )}
    </div>
  );
}
