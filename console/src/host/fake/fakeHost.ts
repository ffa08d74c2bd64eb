// A stand-in desktop host for browser tests and `npm run dev`: it installs its own
// window.pelloraHost and answers through window.__PELLORA__.receive, exactly as the
// real host does, with a scripted library and failures that a test can switch on.
import type { HostMessage, Request } from "../protocol";
import type { ListedFile } from "../../state/types";
import { isSyncable } from "../../state/selection";
import { columnsOf } from "../../state/listing";
import { SAMPLE_MS, syncSnapshots, type FakeSync } from "./fakeSync";

export type FakeUpdate = {
  version: string;
  currentVersion: string;
  date: string;
  body: string;
  /** Chunk sizes sent as progress; the total is announced as their sum. */
  chunks: number[];
};

export type FakeHostOptions = {
  hostname: string;
  ipAddress: string;
  library: ListedFile[];
  update: FakeUpdate | null;
  /** Commands that answer ok:false with the given text. */
  failures: Record<string, string>;
  /** Commands that never answer, as a host still busy with them. */
  hold: string[];
  /** Answer dialogs with window.prompt/alert/confirm instead of waiting for a test. */
  nativeDialogs: boolean;
  /** Hand messages over as JSON text, so the page's parsing is part of what a bench measures. */
  sendAsText: boolean;
  /** A phone that syncs the shared files once the first set_paths has shared them. */
  sync: FakeSync | null;
  /** The source folder is reported missing after every set_paths. */
  missingFolder: boolean;
  /** How long list_files takes, reporting the files found so far as it goes (0: at once). */
  listingMs: number;
};

export type FakeCall = { cmd: string; args: Record<string, unknown>; at: number };
export type FakeDialog = { cmd: string; args: Record<string, unknown> };

export type FakeHost = {
  options: FakeHostOptions;
  calls: FakeCall[];
  /** Dialogs waiting for an answer (scripted mode), oldest first. */
  dialogs: FakeDialog[];
  answerDialog(value: unknown): void;
  emit(event: string, payload?: unknown): void;
  /** performance.now() as each command's last answer was handed to the page (after any serialising). */
  answeredAt: Record<string, number>;
  relaunched: boolean;
};

const VERSION = "3.11.0";
const UPDATE_RID = 7;

export function installFakeHost(overrides: Partial<FakeHostOptions> = {}): FakeHost {
  const options: FakeHostOptions = {
    hostname: "studio-pc",
    ipAddress: "192.168.1.20",
    library: [],
    update: null,
    failures: {},
    hold: [],
    nativeDialogs: false,
    sendAsText: false,
    sync: null,
    missingFolder: false,
    listingMs: 0,
    ...overrides,
  };
  const listened = new Set<string>();
  const answeredAt: Record<string, number> = {};
  const requestCommands = new Map<number, string>();
  const waiting: { dialog: FakeDialog; settle: (value: unknown) => void }[] = [];

  const send = (message: HostMessage) => {
    const payload = options.sendAsText ? JSON.stringify(message) : message;
    if (message.kind === "result") answeredAt[requestCommands.get(message.id) ?? ""] = performance.now();
    window.__PELLORA__?.receive(payload);
  };

  const host: FakeHost = {
    options,
    calls: [],
    get dialogs() {
      return waiting.map((entry) => entry.dialog);
    },
    answerDialog(value) {
      waiting.shift()?.settle(value);
    },
    emit(event, payload = null) {
      if (listened.has(event)) send({ kind: "event", event, payload });
    },
    answeredAt,
    relaunched: false,
  };

  const nativeAnswer = (cmd: string, args: Record<string, unknown>): unknown => {
    if (cmd === "dialog.open") return window.prompt("Folder to share", "/home/user/Music") || null;
    if (cmd === "dialog.ask") return window.confirm(`${args.title}\n\n${args.message}`);
    window.alert(`${args.title}\n\n${args.message}`);
    return null;
  };

  const dialog = (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    if (options.nativeDialogs) return Promise.resolve(nativeAnswer(cmd, args));
    return new Promise((settle) => waiting.push({ dialog: { cmd, args }, settle }));
  };

  const downloadAndInstall = (args: Record<string, unknown>): null => {
    const update = options.update;
    if (args.rid !== UPDATE_RID || !update) throw "unknown update";
    const channel = args.channel as number;
    const progress = (message: unknown) => send({ kind: "channel", channel, message });
    progress({ event: "Started", data: { contentLength: update.chunks.reduce((a, b) => a + b, 0) } });
    for (const chunkLength of update.chunks) progress({ event: "Progress", data: { chunkLength } });
    progress({ event: "Finished" });
    return null;
  };

  let syncStarted = false;
  const playSync = (sync: FakeSync, shared: readonly ListedFile[]) => {
    syncStarted = true;
    const snapshots = syncSnapshots(shared, sync, () => Date.now());
    const next = () => {
      const step = snapshots.next();
      if (step.done) return;
      host.emit("sharing-activity", { devices: [step.value] });
      setTimeout(next, SAMPLE_MS);
    };
    setTimeout(next, sync.startAfterMs);
  };

  /** The listing's pace as the host reports it: after half a second, at most four reports a second. */
  const slowListing = (): Promise<ListedFile[]> =>
    new Promise((resolve) => {
      const started = Date.now();
      const report = () => {
        const elapsed = Date.now() - started;
        if (elapsed >= options.listingMs) return resolve(options.library);
        if (elapsed >= 500) host.emit("listing-progress", { found: Math.floor((options.library.length * elapsed) / options.listingMs) });
        setTimeout(report, Math.min(250, options.listingMs - elapsed));
      };
      setTimeout(report, Math.min(500, options.listingMs));
    });

  const answer = async (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    const failure = options.failures[cmd];
    if (failure !== undefined) throw failure;
    switch (cmd) {
      case "get_hostname":
        return options.hostname;
      case "get_ip_address":
        return options.ipAddress;
      case "get_path":
        return "";
      case "set_paths":
        if (typeof args.path !== "string" || !Array.isArray(args.selectedRoots)) throw "invalid arguments";
        host.emit("source-folder", { path: args.path, found: !options.missingFolder });
        if (options.sync && !syncStarted) playSync(options.sync, options.library.filter((file) => isSyncable(file.path, args.selectedRoots as string[])));
        return null;
      case "list_files": {
        if (args.shape !== undefined && args.shape !== "columns") throw "unknown listing shape";
        const files = options.listingMs > 0 ? await slowListing() : options.library;
        return args.shape === "columns" ? columnsOf(files) : files;
      }
      case "app.version":
        return VERSION;
      case "event.listen":
        listened.add(args.event as string);
        return null;
      case "event.unlisten":
        listened.delete(args.event as string);
        return null;
      case "dialog.open":
      case "dialog.message":
      case "dialog.ask":
        return dialog(cmd, args);
      case "process.relaunch":
        host.relaunched = true;
        return new Promise(() => {});
      case "updater.check": {
        const update = options.update;
        if (!update) return null;
        return {
          rid: UPDATE_RID,
          currentVersion: update.currentVersion,
          version: update.version,
          date: update.date,
          body: update.body,
          rawJson: { version: update.version },
        };
      }
      case "updater.download_and_install":
        return downloadAndInstall(args);
      case "resources.close":
        return null;
      default:
        throw `unknown command ${cmd}`;
    }
  };

  window.pelloraHost = {
    postMessage(text: string) {
      const request = JSON.parse(text) as Request;
      host.calls.push({ cmd: request.cmd, args: request.args, at: Date.now() });
      requestCommands.set(request.id, request.cmd);
      if (options.hold.includes(request.cmd)) return;
      // Answers arrive later than the call returns, as from the real host.
      queueMicrotask(() => {
        answer(request.cmd, request.args).then(
          (value) => send({ kind: "result", id: request.id, ok: true, value }),
          (error) => send({ kind: "result", id: request.id, ok: false, error }),
        );
      });
    },
  };
  return host;
}
