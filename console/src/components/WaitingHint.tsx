import { firewallRule, SHARING_PORT } from "../activity/firewallHint";
import { CopyButton } from "./CopyButton";

/** What usually keeps a phone away, with the firewall rule for this computer's platform. */
export function WaitingHint() {
  const rule = firewallRule(navigator.userAgent);
  return (
    <div className="pl-hint mt-2" role="note" aria-label="Why no device has connected">
      <p>No device has connected for 2 minutes. Usually one of these is the cause:</p>
      <ul className="mt-1 list-disc pl-4">
        <li>The phone is on another network than this computer, such as a guest Wi-Fi.</li>
        <li>The firewall blocks incoming TCP connections on port {SHARING_PORT}.</li>
        <li>The address in the app differs from the one shown above.</li>
      </ul>
      {rule && (
        <>
          <p className="mt-2">Firewall rule for {rule.platform}:</p>
          <div className="mt-1 flex items-center gap-1">
            <code className="pl-code min-w-0 flex-1">{rule.command}</code>
            <CopyButton text={rule.command} label="Firewall Rule" />
          </div>
        </>
      )}
    </div>
  );
}
