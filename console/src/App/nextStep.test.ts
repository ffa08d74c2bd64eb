import { describe, expect, it } from "vitest";
import type { DeviceView } from "../activity/activityView";
import { nextStep } from "./nextStep";

const downloading: DeviceView = { address: "192.168.1.31", status: "Downloading", counts: "1 of 2 files · 1 MB of 2 MB" };
const betweenFiles: DeviceView = { ...downloading, status: "Connected" };
const connected: DeviceView = { address: "192.168.1.32", status: "Connected" };
const gone: DeviceView = { address: "192.168.1.33", status: "Not connected", lastSync: "Last sync 1 second ago: 2 files, 2 MB" };

describe("nextStep", () => {
  it.each([
    ["no folder yet, even with a device at work", { hasFolder: false, folderMissing: false, devices: [downloading] }, "open-app", "Select a source folder"],
    ["a missing folder, even with a device at work", { hasFolder: true, folderMissing: true, devices: [downloading] }, "reconnect-drive", "Choose another folder"],
    ["no device", { hasFolder: true, folderMissing: false, devices: [] }, "open-app", undefined],
    ["only a device that has gone", { hasFolder: true, folderMissing: false, devices: [gone] }, "open-app", undefined],
    ["a device downloading, after one that only connected", { hasFolder: true, folderMissing: false, devices: [connected, downloading] }, "syncing", undefined],
    ["a device between two files of its sync", { hasFolder: true, folderMissing: false, devices: [betweenFiles] }, "syncing", undefined],
    ["a device connected but not syncing", { hasFolder: true, folderMissing: false, devices: [gone, connected] }, "connected", undefined],
  ] as const)("%s", (_, input, kind, action) => {
    const step = nextStep(input);
    expect([step.kind, step.action]).toEqual([kind, action]);
  });

  it("names the device at work and keeps the usual words otherwise", () => {
    expect(nextStep({ hasFolder: true, folderMissing: false, devices: [downloading] }).text).toBe(
      "Your device at 192.168.1.31 is downloading your library. Keep this app open until it finishes.",
    );
    expect(nextStep({ hasFolder: true, folderMissing: false, devices: [connected] }).text).toContain("192.168.1.32 is connected");
    expect(nextStep({ hasFolder: true, folderMissing: false, devices: [] })).toEqual({
      kind: "open-app",
      title: "Open the mobile app",
      text: "Enter the hostname or IP shown above to start syncing.",
    });
  });
});
