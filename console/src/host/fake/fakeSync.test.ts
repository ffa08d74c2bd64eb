import { describe, expect, it } from "vitest";
import { syncSnapshots } from "./fakeSync";

describe("syncSnapshots", () => {
  it("lists, downloads file by file at the given rate, and ends with the phone gone", () => {
    const library = [
      { path: "A/a.flac", size: 1500, last_modified: 0 },
      { path: "A/b.flac", size: 500, last_modified: 0 },
    ];
    const snapshots = [...syncSnapshots(library, { address: "10.0.0.9", bytesPerSecond: 2000, startAfterMs: 0 }, (i) => 1000 + i)];
    expect(snapshots.map((s) => [s.connections, s.completedFiles, s.completedBytes, s.transfers])).toEqual([
      [1, 0, 0, []],
      [1, 0, 0, [{ path: "A/a.flac", sent: 1000, total: 1500 }]],
      [1, 2, 2000, []],
      [0, 2, 2000, []],
    ]);
    expect(snapshots.every((s) => s.listedFiles === 2 && s.listedBytes === 2000 && s.address === "10.0.0.9")).toBe(true);
    expect(snapshots.map((s) => s.lastActivity)).toEqual([1000, 1001, 1002, 1003]);
  });
});
