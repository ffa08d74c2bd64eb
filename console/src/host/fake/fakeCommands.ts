// What the fake host answers to each command, as the desktop host would.
import { isSyncable } from "../../state/selection";
import type { HostMessage } from "../protocol";
import type { FakeDialogs } from "./fakeDialogs";
import type { FakeHost } from "./fakeTypes";
import { listFolder, type FakeFolder } from "./fakeListing";
import { networkCheckPayload, playSharingDrop } from "./fakeSharing";
import { playSync } from "./fakeSync";
import { downloadAndInstall, updateOffer } from "./fakeUpdater";

const VERSION = "3.11.0";

/** The fake host's own state beside its options. */
export type FakeContext = {
  host: FakeHost;
  send: (message: HostMessage) => void;
  listened: Set<string>;
  dialogs: FakeDialogs;
  /** The folder of the last set_paths, which list_files lists. */
  sharedFolder: string;
  syncStarted: boolean;
  sharingDropped: boolean;
};

type Command = (args: Record<string, unknown>) => unknown;

function folderOf({ options }: FakeHost, path: string): FakeFolder {
  const own = options.folders[path];
  return {
    library: own?.library ?? options.library,
    listingMs: own?.listingMs ?? options.listingMs,
    onlineOnly: own?.onlineOnly ?? options.onlineOnly,
  };
}

function setPaths(context: FakeContext, args: Record<string, unknown>): null {
  const { path, selectedRoots } = args;
  if (typeof path !== "string" || !Array.isArray(selectedRoots)) throw "invalid arguments";
  const { host } = context;
  context.sharedFolder = path;
  host.emit("source-folder", { path, found: !host.options.missingFolder });
  const sync = host.options.sync;
  if (sync && !context.syncStarted) {
    context.syncStarted = true;
    const shared = folderOf(host, path).library.filter((file) => isSyncable(file.path, selectedRoots as string[]));
    playSync(shared, sync, host.emit);
  }
  reportNetwork(host);
  const drop = host.options.sharingDrop;
  if (drop && !context.sharingDropped) {
    context.sharingDropped = true;
    playSharingDrop(drop, host.emit, (address) => {
      host.options.ipAddress = address;
      reportNetwork(host);
    });
  }
  return null;
}

/** The network check of the address sharing listens on, where the host makes one. */
function reportNetwork({ options, emit }: FakeHost): void {
  if (options.network) emit("network-check", networkCheckPayload(options.ipAddress, options.network));
}

function listFiles(context: FakeContext, args: Record<string, unknown>): Promise<unknown> {
  const { host } = context;
  const report = (found: number) => host.emit("listing-progress", { found });
  return listFolder(folderOf(host, context.sharedFolder), args, host.options.listingForm, report);
}

function listening(context: FakeContext, on: boolean): Command {
  return (args) => {
    if (on) context.listened.add(args.event as string);
    else context.listened.delete(args.event as string);
    return null;
  };
}

export function fakeCommands(context: FakeContext): Record<string, Command> {
  const { host, dialogs } = context;
  return {
    get_hostname: () => host.options.hostname,
    get_ip_address: () => host.options.ipAddress,
    get_path: () => context.sharedFolder,
    set_paths: (args) => setPaths(context, args),
    list_files: (args) => listFiles(context, args),
    // The Windows host's; a test makes it fail through `failures`, as a host that cannot open it.
    open_network_settings: () => null,
    "app.version": () => VERSION,
    "event.listen": listening(context, true),
    "event.unlisten": listening(context, false),
    "dialog.open": (args) => dialogs.open("dialog.open", args),
    "dialog.message": (args) => dialogs.open("dialog.message", args),
    "dialog.ask": (args) => dialogs.open("dialog.ask", args),
    "process.relaunch": () => {
      host.relaunched = true;
      return new Promise(() => {});
    },
    "updater.check": () => updateOffer(host.options.update),
    "updater.download_and_install": (args) => downloadAndInstall(host.options.update, args, context.send),
    "resources.close": () => null,
  };
}
