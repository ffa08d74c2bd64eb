export const SHARING_PORT = 41324;

export type FirewallRule = { platform: string; command: string };

/** The command that lets the phone through the firewall on the platform the page runs on, if it is one we know. */
export function firewallRule(userAgent: string): FirewallRule | undefined {
  if (/Windows/i.test(userAgent)) {
    return {
      platform: "Windows (administrator prompt)",
      command: `netsh advfirewall firewall add rule name="Pellora Sync" dir=in action=allow protocol=TCP localport=${SHARING_PORT}`,
    };
  }
  if (/Linux|X11/i.test(userAgent) && !/Android/i.test(userAgent)) {
    return { platform: "Linux (ufw)", command: `sudo ufw allow ${SHARING_PORT}/tcp` };
  }
  return undefined;
}
