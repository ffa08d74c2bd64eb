import { describe, expect, it } from "vitest";
import { NO_ACTIVITY, nextActivity, SPEED_WINDOW_MS, transferSpeed, type ActivityState } from "./activityTracking";
import { activityView, HINT_AFTER_MS, SYNC_PAUSE_MS, type ViewContext } from "./activityView";
import { firewallRule } from "./firewallHint";
import { relativeTime } from "./relativeTime";
import { devicesFromActivity, type DeviceSnapshot } from "./sharingActivity";

const T0 = Date.UTC(2026, 11, 17, 9, 0, 0);
const GB = 1_000_000_000;

const device = (fields: Partial<DeviceSnapshot> = {}): DeviceSnapshot => ({
  address: "192.168.1.20",
  connections: 1,
  lastActivity: T0,
  listedFiles: 2000,
  listedBytes: 12.3 * GB,
  completedFiles: 0,
  completedBytes: 0,
  transfers: [],
  ...fields,
});

/** Feeds events received at the given page times, in order. */
const feed = (events: [number, DeviceSnapshot[]][], state: ActivityState = NO_ACTIVITY) =>
  events.reduce((current, [at, devices]) => nextActivity(current, devices, at), state);

const context = (now: number, fields: Partial<ViewContext> = {}): ViewContext => ({
  now, locale: "en-US", addressShownSince: T0, ...fields,
});

describe("devicesFromActivity", () => {
  const good = device({ transfers: [{ path: "A/b.mp3", sent: 1, total: 2 }] });
  it.each([
    ["an agreed payload", { devices: [good] }, [good]],
    ["no devices", { devices: [] }, []],
    ["listed counts not yet known", { devices: [device({ listedFiles: null, listedBytes: null })] }, [device({ listedFiles: null, listedBytes: null })]],
    ["a device without an address", { devices: [{ ...good, address: undefined }] }, undefined],
    ["a negative count", { devices: [device({ completedBytes: -1 })] }, undefined],
    ["a transfer without a path", { devices: [{ ...good, transfers: [{ sent: 1, total: 2 }] }] }, undefined],
    ["no devices member", {}, undefined],
    ["not an object", "busy", undefined],
  ])("%s", (_, payload, expected) => expect(devicesFromActivity(payload)).toEqual(expected));
});

describe("transfer speed", () => {
  const downloading = (sent: number, completedBytes = 0) =>
    [device({ completedBytes, transfers: [{ path: "A/b.flac", sent, total: 50_000_000 }] })];
  type Events = [number, DeviceSnapshot[]][];
  /** 1 MB arrives in one event every 2.5 s, with silence in between: 400 kB/s on average. */
  const bursts: Events = [0, 1, 2, 3].map((burst) => [T0 + burst * 2500, downloading(burst * 1_000_000)]);

  it.each([
    ["a single event", [[T0, downloading(5)]] as Events, null],
    ["no transfer", [[T0, [device()]], [T0 + 500, [device({ completedBytes: 10 })]]] as Events, null],
    ["all samples while they span less than the window, finished files included", [
      [T0, downloading(0)], [T0 + 500, downloading(1_000_000)], [T0 + 1000, downloading(0, 30_000_000)], [T0 + 2000, downloading(4_000_000, 30_000_000)],
    ] as Events, 17_000_000],
    ["bursts with silence between them: the window's average, not the last burst", bursts, 400_000],
    ["a start after a long quiet spell counts the quiet part of the window", [[T0, downloading(0)], [T0 + 600_000, downloading(1_000_000)]] as Events, 1_000_000_000 / SPEED_WINDOW_MS],
    ["a fresh listing starts over", [[T0, downloading(0, 9000)], [T0 + 500, downloading(1000)], [T0 + 1000, downloading(2000)]] as Events, 2000],
  ])("%s", (_, events, expected) => {
    expect(transferSpeed(feed(events).devices[0])).toBe(expected);
  });

  it("is held between bursts while the transfer is in progress", () => {
    const state = feed(bursts);
    const view = (now: number) => activityView(state, context(now)).devices[0].speed;
    expect([view(T0 + 7500), view(T0 + 9900)]).toEqual(["400 kB/s", "400 kB/s"]);
  });

  it("follows the board's devices and order", () => {
    const a = device({ address: "10.0.0.2" });
    const b = device({ address: "10.0.0.3" });
    const state = feed([[T0, [a, b]], [T0 + 500, [b]]]);
    expect(state.devices.map((d) => d.snapshot.address)).toEqual(["10.0.0.3"]);
  });
});

describe("activityView", () => {
  it("waits for a device and names the usual causes only after two minutes with an address", () => {
    const at = (now: number, since: number | undefined) =>
      activityView(NO_ACTIVITY, context(now, { addressShownSince: since }));
    expect(at(T0 + HINT_AFTER_MS - 1, T0)).toEqual({ waiting: true, showHint: false, devices: [] });
    expect(at(T0 + HINT_AFTER_MS, T0).showHint).toBe(true);
    expect(at(T0 + 10 * HINT_AFTER_MS, undefined).showHint).toBe(false);
    const connected = feed([[T0, [device()]]]);
    expect(activityView(connected, context(T0 + 10 * HINT_AFTER_MS))).toMatchObject({ waiting: false, showHint: false });
  });

  it("shows the file in flight, the counts, the overall progress and the speed during a sync", () => {
    const snapshot = (sent: number) => device({
      completedFiles: 134,
      completedBytes: 1.2 * GB - 4_000_000 - sent,
      transfers: [
        { path: "Rock/Album/01 Song.mp3", sent, total: 8_000_000 },
        { path: "Rock/Album/02 Song.mp3", sent: 4_000_000, total: 9_000_000 },
      ],
    });
    // The completed bytes above keep the total moved at 1.2 GB: no speed from the counts alone.
    const state = feed([[T0, [snapshot(1_000_000)]], [T0 + 1000, [device({ ...snapshot(2_000_000), completedBytes: 1.2 * GB - 4_000_000 - 1_000_000 })]]]);
    const [view] = activityView(state, context(T0 + 1000)).devices;
    expect(view).toEqual({
      address: "192.168.1.20",
      status: "Downloading",
      current: {
        path: "Rock/Album/01 Song.mp3",
        name: "01 Song.mp3",
        progress: { fraction: 0.25, text: "2 MB of 8 MB" },
        others: 1,
      },
      counts: "134 of 2,000 files · 1.2 GB of 12.3 GB",
      overall: { fraction: 1.201 / 12.3, text: "134 of 2,000 files · 1.2 GB of 12.3 GB" },
      speed: "1 MB/s",
    });
  });

  it("counts without totals while the phone has not asked for the list", () => {
    const state = feed([[T0, [device({ listedFiles: null, listedBytes: null, completedFiles: 1, completedBytes: 3_000_000, transfers: [{ path: "a.flac", sent: 0, total: 1 }] })]]]);
    const [view] = activityView(state, context(T0)).devices;
    expect(view.counts).toBe("1 file · 3 MB");
    expect(view.overall).toBeUndefined();
  });

  it("keeps showing the sync across short pauses between files, then the last sync in the user's words", () => {
    const downloading = device({ completedFiles: 1999, completedBytes: 12.2 * GB, transfers: [{ path: "z.flac", sent: 1, total: 0.1 * GB }] });
    const done = device({ completedFiles: 2000, completedBytes: 12.3 * GB, lastActivity: T0 + 500 });
    const state = feed([[T0, [downloading]], [T0 + 500, [done]]]);
    expect(activityView(state, context(T0 + SYNC_PAUSE_MS - 1)).devices[0]).toMatchObject({ status: "Connected", counts: "2,000 of 2,000 files · 12.3 GB of 12.3 GB" });
    const after = (now: number, locale = "en-US") => activityView(state, context(now, { locale })).devices[0];
    expect(after(T0 + 500 + 120_000)).toEqual({ address: "192.168.1.20", status: "Connected", lastSync: "Last sync 2 minutes ago: 2,000 files, 12.3 GB" });
    expect(after(T0 + 500 + 120_000, "de-DE").lastSync).toBe("Last sync vor 2 Minuten: 2.000 files, 12.3 GB");
    const gone = feed([[T0 + 600, [{ ...done, connections: 0 }]]], state);
    expect(activityView(gone, context(T0 + 1000)).devices[0]).toMatchObject({ status: "Not connected", lastSync: "Last sync 1 second ago: 2,000 files, 12.3 GB" });
  });

  it("a phone that connected but downloaded nothing is only connected", () => {
    const state = feed([[T0, [device({ listedFiles: 10, listedBytes: 100 })]]]);
    expect(activityView(state, context(T0 + 60_000)).devices).toEqual([{ address: "192.168.1.20", status: "Connected", lastSync: undefined }]);
  });
});

describe("relativeTime", () => {
  it.each([
    [0, "en-US", "1 second ago"],
    [59_999, "en-US", "59 seconds ago"],
    [120_000, "en-US", "2 minutes ago"],
    [3 * 3_600_000, "en-US", "3 hours ago"],
    [26 * 3_600_000, "en-US", "yesterday"],
    [5 * 86_400_000, "en-US", "5 days ago"],
    [120_000, "fr-FR", "il y a 2 minutes"],
  ])("%d ms in %s -> %s", (elapsed, locale, expected) => expect(relativeTime(T0, T0 + elapsed, locale)).toBe(expected));
});

describe("firewallRule", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/131.0", "netsh advfirewall firewall add rule name=\"Pellora Sync\" dir=in action=allow protocol=TCP localport=41324"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", "sudo ufw allow 41324/tcp"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", undefined],
  ])("%s", (agent, command) => expect(firewallRule(agent)?.command).toBe(command));
});
