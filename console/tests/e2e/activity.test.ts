import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { emitHostEvent, openPage, screenshotPath, useHarness } from "./harness";
import { syncingLibrary } from "./syncFixture";

const harness = useHarness();
const T0 = Date.UTC(2026, 11, 17, 9, 0, 0);
const GB = 1_000_000_000;

const device = (fields: Record<string, unknown>) => ({
  address: "192.168.1.31",
  connections: 2,
  lastActivity: T0,
  listedFiles: 2000,
  listedBytes: 12.3 * GB,
  completedFiles: 134,
  completedBytes: 1.2 * GB,
  transfers: [],
  ...fields,
});

const activitySection = (page: Page) => page.getByRole("region", { name: "Activity" });

const bars = (page: Page) =>
  activitySection(page).getByRole("progressbar").evaluateAll((elements) =>
    elements.map((bar) => [bar.getAttribute("aria-label"), bar.getAttribute("aria-valuenow"), bar.getAttribute("aria-valuetext")]),
  );

describe("activity section", () => {
  test("waits for a device and names the usual causes with the firewall rule after two minutes", async () => {
    const { page, context } = await openPage(harness(), { pausedClockAt: T0 });
    await expect.poll(() => page.getByText("192.168.1.20", { exact: true }).count()).toBe(1);
    expect(await activitySection(page).textContent()).toContain("Waiting for your device…");
    await page.clock.runFor(119_000);
    expect(await page.getByRole("note", { name: "Why no device has connected" }).count()).toBe(0);
    await page.clock.runFor(1_500);
    const hint = page.getByRole("note", { name: "Why no device has connected" });
    await expect.poll(() => hint.count()).toBe(1);
    const text = await hint.textContent();
    for (const cause of ["another network", "TCP connections on port 41324", "differs from the one shown above"]) {
      expect(text).toContain(cause);
    }
    // Chromium here runs on Linux.
    expect(await hint.locator("code").textContent()).toBe("sudo ufw allow 41324/tcp");
    await emitHostEvent(page, "sharing-activity", { devices: [device({ completedFiles: 0, completedBytes: 0 })] });
    await expect.poll(() => hint.count()).toBe(0);
    await context.close();
  });

  test("no hint while the computer has no address to type", async () => {
    const { page, context } = await openPage(harness(), { pausedClockAt: T0, host: { failures: { get_ip_address: "No private LAN IPv4 address is available" } } });
    await expect.poll(() => page.getByText("Private LAN unavailable").count()).toBe(1);
    await page.clock.runFor(180_000);
    expect(await page.getByRole("note", { name: "Why no device has connected" }).count()).toBe(0);
    await context.close();
  });

  test("a download shows the file, the counts, the speed and both bars with values and labels", async () => {
    const { page, context } = await openPage(harness(), { pausedClockAt: T0 });
    const transfer = (sent: number) => [{ path: "Rock/Album/01 Song.mp3", sent, total: 8_000_000 }];
    await emitHostEvent(page, "sharing-activity", { devices: [device({ transfers: transfer(1_000_000) })] });
    await page.clock.runFor(1000);
    await emitHostEvent(page, "sharing-activity", { devices: [device({ transfers: transfer(3_000_000) })] });
    const card = page.getByRole("group", { name: "Device 192.168.1.31" });
    await expect.poll(() => card.textContent()).toContain("2 MB/s");
    const text = await card.textContent();
    for (const part of ["Downloading", "01 Song.mp3", "3 MB of 8 MB", "134 of 2,000 files · 1.2 GB of 12.3 GB"]) {
      expect(text).toContain(part);
    }
    expect(await bars(page)).toEqual([
      ["Downloading 01 Song.mp3", "38", "38%, 3 MB of 8 MB"],
      ["Sync progress", "10", "10%, 134 of 2,000 files · 1.2 GB of 12.3 GB"],
    ]);
    await emitHostEvent(page, "sharing-activity", {
      devices: [device({ completedFiles: 2000, completedBytes: 12.3 * GB, connections: 0, lastActivity: T0 + 1000 })],
    });
    await page.clock.runFor(120_000);
    await expect.poll(() => card.textContent()).toContain("Last sync 2 minutes ago: 2,000 files, 12.3 GB");
    expect(await bars(page)).toEqual([]);
    await context.close();
  });
});

describe("a phone's sync played by the fake host", () => {
  const syncProgress = async (page: Page) =>
    Number(await activitySection(page).getByRole("progressbar", { name: "Sync progress" }).getAttribute("aria-valuenow"));

  test.each([["light"], ["dark"]] as const)("%s mode: the bars move during the sync and the last sync shows after it", async (scheme) => {
    const { page, context } = await openPage(harness(), syncingLibrary(scheme, T0));
    await page.setViewportSize({ width: 1280, height: 800 });
    const nextStep = page.locator(".pl-next");
    await page.clock.runFor(2500);
    await page.waitForSelector('[data-node-id="Artist 0002/Album 1/"]', { timeout: 10_000 });
    expect(await nextStep.textContent()).toContain("Open the mobile app");
    await page.clock.runFor(60_000);
    const card = page.getByRole("group", { name: "Device 192.168.1.31" });
    await expect.poll(() => card.textContent()).toContain("400 kB/s");
    expect(await nextStep.textContent()).toContain("Sync in progressYour device at 192.168.1.31 is downloading your library.");
    await nextStep.screenshot({ path: screenshotPath(`next-step-syncing-${scheme}`) });
    const early = await syncProgress(page);
    await page.clock.runFor(30_000);
    await expect.poll(() => syncProgress(page)).toBeGreaterThan(early);
    expect(await card.textContent()).toMatch(/\d+ of 16 files · [\d.]+ MB of 49.83 MB/);
    await page.waitForTimeout(300);
    await page.screenshot({ path: screenshotPath(`activity-syncing-${scheme}`) });

    await page.clock.runFor(600_000);
    await expect.poll(() => card.textContent()).toMatch(/Last sync \d+ minutes ago: 16 files, 49.83 MB/);
    expect(await card.textContent()).toContain("Not connected");
    expect(await nextStep.textContent()).toContain("Open the mobile app");
    await page.screenshot({ path: screenshotPath(`activity-synced-${scheme}`) });
    await context.close();
  });

  test.each([["light"], ["dark"]] as const)("%s mode: the hint for a phone that never connects, and a missing folder", async (scheme) => {
    const { page, context } = await openPage(harness(), {
      colorScheme: scheme,
      reducedMotion: "reduce",
      pausedClockAt: T0,
      host: { missingFolder: true },
      storage: { path: '"/media/usb/Music"' },
    });
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.clock.runFor(121_000);
    await expect.poll(() => page.getByRole("note", { name: "Why no device has connected" }).count()).toBe(1);
    await expect.poll(() => page.getByText("Folder not found", { exact: true }).count()).toBe(1);
    await page.getByRole("note", { name: "Why no device has connected" }).scrollIntoViewIfNeeded();
    await page.waitForTimeout(300);
    await page.screenshot({ path: screenshotPath(`activity-waiting-${scheme}`) });
    await context.close();
  });
});
