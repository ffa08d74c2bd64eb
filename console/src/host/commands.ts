import { invoke, openChannel } from "./bridge";
import type { DownloadEvent } from "./protocol";
import { listingFrom, type Listing } from "../state/listing";

export const getHostname = () => invoke<string>("get_hostname");
export const getIpAddress = () => invoke<string>("get_ip_address");
/** Asks for the columns; a host that answers the plain records is understood too. */
export const listFiles = (): Promise<Listing> => invoke<unknown>("list_files", { shape: "columns" }).then(listingFrom);
export const setPaths = (path: string, selectedRoots: string[]) =>
  invoke<null>("set_paths", { path, selectedRoots });

/** Opens the Windows network settings; the host alone names the page, so the call carries nothing. */
export const openNetworkSettings = () => invoke<null>("open_network_settings");

export const appVersion = () => invoke<string>("app.version");

/** The folder the user chose, or null when the picker was cancelled. */
export const pickFolder = () => invoke<string | null>("dialog.open", { directory: true, multiple: false });

export type DialogKind = "info" | "warning" | "error";

export const showMessage = (title: string, message: string, kind: DialogKind) =>
  invoke<null>("dialog.message", { title, message, kind });

export const askUser = (
  title: string,
  message: string,
  options: { kind: DialogKind; okLabel: string; cancelLabel: string },
) => invoke<boolean>("dialog.ask", { title, message, ...options }).then((answer) => answer === true);

/** Restarts the application; the host never answers. */
export const relaunch = () => invoke<never>("process.relaunch");

export type UpdateOffer = {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
};

export const checkUpdate = () => invoke<UpdateOffer | null>("updater.check");

/** Downloads, verifies and installs an offered update, reporting progress as it goes. */
export async function downloadAndInstall(rid: number, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const channel = openChannel((message) => onEvent(message as DownloadEvent));
  try {
    await invoke<null>("updater.download_and_install", { rid, channel: channel.id });
  } finally {
    channel.close();
  }
}
