// A stand-in desktop host for browser tests and `npm run dev`: it installs its own
// window.pelloraHost and answers through window.__PELLORA__.receive, exactly as the
// real host does, with a scripted library and failures that a test can switch on.
import type { HostMessage, Request } from "../protocol";
import { fakeCommands, type FakeContext } from "./fakeCommands";
import { fakeDialogs } from "./fakeDialogs";
import type { FakeHost, FakeHostOptions } from "./fakeTypes";

export type { FakeCall, FakeHost, FakeHostOptions } from "./fakeTypes";
export type { FakeUpdate } from "./fakeUpdater";

const DEFAULTS: FakeHostOptions = {
  hostname: "studio-pc",
  ipAddress: "192.168.1.20",
  library: [],
  folders: {},
  listingForm: "asked",
  update: null,
  failures: {},
  hold: [],
  nativeDialogs: false,
  sendAsText: false,
  sync: null,
  missingFolder: false,
  listingMs: 0,
  onlineOnly: 0,
  sharingDrop: null,
  network: null,
};

/** The page's receiver, given each message as the real host gives it: as an object, or as JSON text. */
function messenger(options: FakeHostOptions, answeredAt: Record<string, number>, commandOf: Map<number, string>) {
  return (message: HostMessage) => {
    const payload = options.sendAsText ? JSON.stringify(message) : message;
    if (message.kind === "result") answeredAt[commandOf.get(message.id) ?? ""] = performance.now();
    window.__PELLORA__?.receive(payload);
  };
}

/** The port the page posts to: records each call and answers it later, as the real host does. */
function installPort(host: FakeHost, context: FakeContext, commandOf: Map<number, string>): void {
  const commands = fakeCommands(context);
  window.pelloraHost = {
    postMessage(text: string) {
      const request = JSON.parse(text) as Request;
      host.calls.push({ cmd: request.cmd, args: request.args, at: Date.now() });
      commandOf.set(request.id, request.cmd);
      if (host.options.hold.includes(request.cmd)) return;
      const answer = async () => {
        const failure = host.options.failures[request.cmd];
        if (failure !== undefined) throw failure;
        const command = Object.hasOwn(commands, request.cmd) ? commands[request.cmd] : undefined;
        if (!command) throw `unknown command ${request.cmd}`;
        return command(request.args);
      };
      queueMicrotask(() => {
        answer().then(
          (value) => context.send({ kind: "result", id: request.id, ok: true, value }),
          (error) => context.send({ kind: "result", id: request.id, ok: false, error }),
        );
      });
    },
  };
}

export function installFakeHost(overrides: Partial<FakeHostOptions> = {}): FakeHost {
  const options: FakeHostOptions = { ...DEFAULTS, ...overrides };
  const answeredAt: Record<string, number> = {};
  const commandOf = new Map<number, string>();
  const listened = new Set<string>();
  const dialogs = fakeDialogs(options.nativeDialogs);
  const send = messenger(options, answeredAt, commandOf);
  const host: FakeHost = {
    options,
    calls: [],
    get dialogs() {
      return dialogs.waiting;
    },
    answerDialog: (value) => dialogs.answerOldest(value),
    emit(event, payload = null) {
      if (listened.has(event)) send({ kind: "event", event, payload });
    },
    answeredAt,
    relaunched: false,
  };
  installPort(host, { host, send, listened, dialogs, sharedFolder: "", syncStarted: false, sharingDropped: false }, commandOf);
  return host;
}
