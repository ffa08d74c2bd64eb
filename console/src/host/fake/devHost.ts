// The fake host for `npm run dev`. URL parameters script it:
//   ?artists=2000&albums=5&tracks=10   a generated library instead of the small demo one
//   ?fail=set_paths,get_ip_address     these commands fail with the host's own texts
//   ?update=1                          an update is offered
//   ?sync=1                            a phone at 192.168.1.31 syncs the library (?sync=50000000: at that many bytes/s)
//   ?missingFolder=1                   the source folder is reported missing
//   ?listingMs=4000                    listing takes that long and reports the files found so far
//   ?onlineOnly=12                     that many listed files are online-only (cloud files, as on Windows)
//   ?sharingDown=1                     3 s after the first hand-over the address changes and sharing cannot start
//                                      on it, until the next hand-over (?sharingDown=20000: back by itself after 20 s)
//   ?publicNetwork=1                   the network check finds a Public network (as on Windows)
//   ?firewall=blocked-by-rule          the network check finds the firewall in the way: blocked-by-rule,
//                                      blocks-all or not-allowed
// In the console, window.__fakeHost gives the calls and emit("check-for-updates").
import type { FirewallVerdict } from "../../state/sharingHealth";
import { installFakeHost, type FakeHost } from "./fakeHost";
import type { FakeNetwork } from "./fakeSharing";
import { generateLibrary } from "./library";
import type { ListedFile } from "../../state/types";

const FAILURE_TEXTS: Record<string, string> = {
  get_ip_address: "Private LAN sharing is unavailable. Connect to Wi-Fi or Ethernet on your local network.",
  set_paths: "Private LAN sharing is unavailable. Connect to Wi-Fi or Ethernet on your local network.",
  list_files: "can't list files",
  "updater.check": "could not reach the update server",
};

const t = (iso: string) => Date.parse(iso);

const DEMO_LIBRARY: ListedFile[] = [
  { path: "Nina Vale/Low Tide/01 Harbour.flac", size: 31_456_221, last_modified: t("2024-03-09T10:00:00Z") },
  { path: "Nina Vale/Low Tide/02 Salt.flac", size: 28_311_877, last_modified: t("2024-03-09T10:00:00Z") },
  { path: "Nina Vale/Low Tide/cover.jpg", size: 412_330, last_modified: t("2024-03-10T09:00:00Z") },
  { path: "Nina Vale/Low Tide/02 Salt.lrc", size: 2_210, last_modified: t("2024-04-01T09:00:00Z") },
  { path: "Orchard Lights/Paper Moons/01 Lanterns.mp3", size: 8_112_003, last_modified: t("2022-11-02T18:00:00Z") },
  { path: "Orchard Lights/Paper Moons/02 Driftwood.mp3", size: 7_005_212, last_modified: t("2022-11-02T18:00:00Z") },
  { path: "Orchard Lights/Live 2023/01 Lanterns (live).m4a", size: 9_823_114, last_modified: t("2023-07-21T20:00:00Z") },
  { path: "2019/Field Recordings/rain.wav", size: 52_004_118, last_modified: t("2019-06-01T06:00:00Z") },
  { path: "10/Countdown/10.ogg", size: 4_112_664, last_modified: t("2020-01-01T00:00:00Z") },
  { path: "Singles/Summer Static.opus", size: 3_441_780, last_modified: t("2025-08-14T12:00:00Z") },
  { path: "Singles/Night Bus.flac", size: 24_001_551, last_modified: t("2025-02-03T12:00:00Z") },
  { path: "Rockabilly Kings/Best Of/01 Hot Rod.mp3", size: 6_220_118, last_modified: t("2018-05-05T12:00:00Z") },
];

/** The network check that ?publicNetwork and ?firewall ask for, or none when neither is given. */
function networkFrom(params: URLSearchParams): FakeNetwork | null {
  const firewall = params.get("firewall");
  if (!params.has("publicNetwork") && firewall === null) return null;
  return {
    network: params.has("publicNetwork") ? "public" : "private",
    firewall: (firewall ?? "allowed") as FirewallVerdict,
    rule: firewall === "blocked-by-rule" ? "pellora-sync.exe" : null,
  };
}

export function installDevHost(): FakeHost {
  const params = new URLSearchParams(window.location.search);
  const artists = Number(params.get("artists"));
  const library = artists > 0
    ? generateLibrary({ artists, albums: Number(params.get("albums")) || 5, tracks: Number(params.get("tracks")) || 10 })
    : DEMO_LIBRARY;
  const failures: Record<string, string> = {};
  for (const cmd of (params.get("fail") ?? "").split(",").filter(Boolean)) {
    failures[cmd] = FAILURE_TEXTS[cmd] ?? `${cmd} failed`;
  }
  const host = installFakeHost({
    library,
    failures,
    nativeDialogs: true,
    update: params.has("update")
      ? { version: "3.12.0", currentVersion: "3.11.0", date: "2026-12-01", body: "Faster indexing.", chunks: [400_000, 600_000] }
      : null,
    sync: params.has("sync")
      ? { address: "192.168.1.31", bytesPerSecond: Number(params.get("sync")) > 1 ? Number(params.get("sync")) : 12_000_000, startAfterMs: 3000 }
      : null,
    missingFolder: params.has("missingFolder"),
    listingMs: Number(params.get("listingMs")) || 0,
    onlineOnly: Number(params.get("onlineOnly")) || 0,
    sharingDrop: params.has("sharingDown")
      ? { address: "192.168.1.21", afterMs: 3000, backAfterMs: Number(params.get("sharingDown")) > 1 ? Number(params.get("sharingDown")) : null }
      : null,
    network: networkFrom(params),
  });
  (window as unknown as { __fakeHost: FakeHost }).__fakeHost = host;
  return host;
}
