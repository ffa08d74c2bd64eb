// A user's library with two artists' albums selected and a phone at 192.168.1.31 syncing them
// at 400 kB/s, as several browser tests play it.
import type { PageSetup } from "./harness";

export function syncingLibrary(colorScheme: "light" | "dark", pausedClockAt: number): PageSetup {
  return {
    colorScheme,
    reducedMotion: "reduce",
    pausedClockAt,
    generated: { artists: 40, albums: 3, tracks: 4 },
    storage: {
      path: '"/home/ana/Music"',
      "expanded-nodes": '["Artist 0002/","Artist 0002/Album 1/"]',
      presets: JSON.stringify({ presets: [{ name: "Default", selectedNodes: ["Artist 0002/", "Artist 0003/Album 2/"] }], currentPresetName: "Default" }),
    },
    host: { sync: { address: "192.168.1.31", bytesPerSecond: 400_000, startAfterMs: 1000 } },
  };
}
