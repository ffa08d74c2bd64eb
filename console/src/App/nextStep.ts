import type { DeviceView } from "../activity/activityView";

export type NextStep = {
  kind: "open-app" | "reconnect-drive" | "syncing" | "connected";
  title: string;
  text: string;
  /** The folder picker's button, when the step needs one. */
  action?: string;
};

export type NextStepInput = { hasFolder: boolean; folderMissing: boolean; devices: readonly DeviceView[] };

/**
 * What the user should do next, or, once a device is at work, what is happening: a missing
 * folder and a missing choice come first, since no sync can help with either.
 */
export function nextStep({ hasFolder, folderMissing, devices }: NextStepInput): NextStep {
  if (folderMissing) {
    return {
      kind: "reconnect-drive",
      title: "Reconnect the drive",
      text: "The source folder is not there. Reconnect the drive that holds it, or choose another folder.",
      action: "Choose another folder",
    };
  }
  const openApp: NextStep = {
    kind: "open-app",
    title: "Open the mobile app",
    text: "Enter the hostname or IP shown above to start syncing.",
  };
  if (!hasFolder) return { ...openApp, action: "Select a source folder" };
  // A device between two files of its sync still counts as syncing (the view then has counts).
  const syncing = devices.find((device) => device.counts !== undefined);
  if (syncing) {
    return {
      kind: "syncing",
      title: "Sync in progress",
      text: `Your device at ${syncing.address} is downloading your library. Keep this app open until it finishes.`,
    };
  }
  const connected = devices.find((device) => device.status !== "Not connected");
  if (connected) {
    return {
      kind: "connected",
      title: "Device connected",
      text: `Your device at ${connected.address} is connected. Start the sync in the mobile app.`,
    };
  }
  return openApp;
}
