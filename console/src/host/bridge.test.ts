import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { HostMessage, Request } from "./protocol";

// The bridge reads window.pelloraHost and defines window.__PELLORA__; in Node the global
// object stands in for the window.
const page = globalThis as unknown as Window;
let posted: Request[] = [];
let bridge: typeof import("./bridge");
let commands: typeof import("./commands");

beforeAll(async () => {
  (globalThis as { window?: unknown }).window = globalThis;
  bridge = await import("./bridge");
  commands = await import("./commands");
});

beforeEach(() => {
  posted = [];
  page.pelloraHost = { postMessage: (text) => posted.push(JSON.parse(text)) };
});

const reply = (message: HostMessage | string) => page.__PELLORA__!.receive(message);
const last = () => posted[posted.length - 1];

describe("invoke", () => {
  it("posts {id, cmd, args} with fresh positive ids and settles on the matching result", async () => {
    const first = bridge.invoke<string>("get_hostname");
    const second = bridge.invoke("set_paths", { path: "/m", selectedRoots: ["A/"] });
    expect(posted.map((request) => request.cmd)).toEqual(["get_hostname", "set_paths"]);
    expect(posted[0].args).toEqual({});
    expect(posted[1].args).toEqual({ path: "/m", selectedRoots: ["A/"] });
    expect(posted[0].id).toBeGreaterThan(0);
    expect(posted[1].id).toBeGreaterThan(posted[0].id);
    reply({ kind: "result", id: posted[1].id, ok: false, error: "can't list files" });
    reply(JSON.stringify({ kind: "result", id: posted[0].id, ok: true, value: "den-pc" }));
    await expect(first).resolves.toBe("den-pc");
    await expect(second).rejects.toBe("can't list files");
  });

  it("ignores results for unknown ids and rejects when there is no host", async () => {
    expect(() => reply({ kind: "result", id: 99_999, ok: true, value: null })).not.toThrow();
    page.pelloraHost = undefined;
    await expect(bridge.invoke("get_hostname")).rejects.toBe("the desktop host is not available");
  });
});

describe("events and channels", () => {
  it("subscribes once per event, delivers to every handler and unsubscribes after the last", async () => {
    const seen: string[] = [];
    const subscribing = bridge.listen("check-for-updates", () => seen.push("a"));
    expect(last()).toMatchObject({ cmd: "event.listen", args: { event: "check-for-updates" } });
    reply({ kind: "result", id: last().id, ok: true, value: null });
    const stopA = await subscribing;
    const stopB = await bridge.listen("check-for-updates", () => seen.push("b"));
    expect(posted.filter((request) => request.cmd === "event.listen")).toHaveLength(1);
    reply({ kind: "event", event: "check-for-updates", payload: null });
    reply({ kind: "event", event: "other", payload: null });
    expect(seen).toEqual(["a", "b"]);
    await stopA();
    expect(posted.some((request) => request.cmd === "event.unlisten")).toBe(false);
    const stopping = stopB();
    expect(last()).toMatchObject({ cmd: "event.unlisten", args: { event: "check-for-updates" } });
    reply({ kind: "result", id: last().id, ok: true, value: null });
    await stopping;
  });

  it("forgets the handlers when the subscription fails", async () => {
    const seen: unknown[] = [];
    const subscribing = bridge.listen("check-for-updates", (payload) => seen.push(payload));
    reply({ kind: "result", id: last().id, ok: false, error: "not allowed" });
    await expect(subscribing).rejects.toBe("not allowed");
    reply({ kind: "event", event: "check-for-updates", payload: 1 });
    expect(seen).toEqual([]);
  });

  it("routes channel messages until the channel is closed", () => {
    const seen: unknown[] = [];
    const channel = bridge.openChannel((message) => seen.push(message));
    reply({ kind: "channel", channel: channel.id, message: { event: "Finished" } });
    reply({ kind: "channel", channel: channel.id + 1, message: "elsewhere" });
    channel.close();
    reply({ kind: "channel", channel: channel.id, message: "late" });
    expect(seen).toEqual([{ event: "Finished" }]);
  });
});

describe("openNetworkSettings", () => {
  it("names no address: the host opens the one page it knows", async () => {
    const opening = commands.openNetworkSettings();
    expect(posted).toHaveLength(1);
    expect(last()).toMatchObject({ cmd: "open_network_settings", args: {} });
    reply({ kind: "result", id: last().id, ok: false, error: "unknown command open_network_settings" });
    await expect(opening).rejects.toBe("unknown command open_network_settings");
  });
});
