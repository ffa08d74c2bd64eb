import { describe, expect, test } from "vitest";
import type { Locator, Page } from "playwright-core";
import { answerDialog, callsOf, openDialogs, openPage, screenshotPath, useHarness } from "./harness";
import { syncingLibrary } from "./syncFixture";

const harness = useHarness();
const T0 = Date.UTC(2026, 11, 17, 9, 0, 0);

/**
 * The web view's size in the window at its smallest: 1280 × 800, less the menu bar above the
 * page. Checked at both, the window's size being what a user names.
 */
const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 1280, height: 776 },
];

/** Where an element lies against the viewport: its top and bottom, and whether all of it is inside. */
async function placement(page: Page, locator: Locator) {
  const box = (await locator.boundingBox())!;
  const viewport = page.viewportSize()!;
  return { top: box.y, bottom: box.y + box.height, inside: box.y >= 0 && box.y + box.height <= viewport.height };
}

async function sidePanelScrolls(page: Page): Promise<boolean> {
  return page.getByRole("complementary", { name: "Server console" }).evaluate((panel) => panel.scrollHeight > panel.clientHeight);
}

describe("the side panel at the window's smallest size", () => {
  test.each([["light"], ["dark"]] as const)("%s mode, during a sync: address, activity and next step in view", async (scheme) => {
    const { page, context } = await openPage(harness(), syncingLibrary(scheme, T0));
    await page.clock.runFor(2500);
    await page.waitForSelector('[data-node-id="Artist 0002/Album 1/"]', { timeout: 10_000 });
    await page.clock.runFor(20_000);
    const device = page.getByRole("group", { name: "Device 192.168.1.31" });
    await expect.poll(() => device.textContent()).toContain("400 kB/s");
    const parts: Record<string, Locator> = {
      hostname: page.getByText("studio-pc", { exact: true }),
      "copy hostname": page.getByRole("button", { name: "Copy Hostname" }),
      address: page.getByText("192.168.1.20", { exact: true }),
      "copy address": page.getByRole("button", { name: "Copy IP Address" }),
      "network note": page.getByText("Connect this computer to the same Wi-Fi or Ethernet network as your device."),
      "source folder": page.getByRole("button", { name: "Change" }),
      "device card": device,
      "sync progress": page.getByRole("progressbar", { name: "Sync progress" }),
      "next step": page.getByRole("region", { name: "Next step" }),
    };
    for (const viewport of VIEWPORTS) {
      await page.setViewportSize(viewport);
      await page.waitForTimeout(200);
      const placed = await Promise.all(Object.entries(parts).map(async ([name, part]) => ({ name, ...(await placement(page, part)) })));
      console.log(`${scheme} ${viewport.width}x${viewport.height}: ${placed.map((part) => `${part.name} ${part.top}-${part.bottom}`).join(", ")}`);
      expect(placed.filter((part) => !part.inside).map((part) => part.name)).toEqual([]);
      expect(await sidePanelScrolls(page)).toBe(false);
      await page.screenshot({ path: screenshotPath(`panel-sync-${scheme}-${viewport.height}`) });
    }
    await context.close();
  });

  test.each([["light"], ["dark"]] as const)("%s mode, first run: the way to a folder in both panels, in view", async (scheme) => {
    const { page, context } = await openPage(harness(), { colorScheme: scheme, reducedMotion: "reduce", host: { library: [
      { path: "Singles/Night Bus.flac", size: 24_001_551, last_modified: T0 },
    ] } });
    const firstRun = page.getByRole("region", { name: "No source folder yet" });
    await expect.poll(() => firstRun.count()).toBe(1);
    expect(await firstRun.textContent()).toContain("Choose your music folder");
    expect(await page.getByText("Indexing your library...").count()).toBe(0);
    const nextStep = page.getByRole("region", { name: "Next step" });
    for (const viewport of VIEWPORTS) {
      await page.setViewportSize(viewport);
      await page.waitForTimeout(200);
      for (const part of [firstRun.getByRole("button", { name: "Select a source folder" }), nextStep.getByRole("button", { name: "Select a source folder" })]) {
        expect((await placement(page, part)).inside).toBe(true);
      }
      expect(await sidePanelScrolls(page)).toBe(false);
      await page.screenshot({ path: screenshotPath(`first-run-${scheme}-${viewport.height}`) });
    }
    await firstRun.getByRole("button", { name: "Select a source folder" }).click();
    await expect.poll(() => openDialogs(page)).toEqual([{ cmd: "dialog.open", args: { directory: true, multiple: false } }]);
    await answerDialog(page, "/home/ana/Music");
    await expect.poll(() => firstRun.count()).toBe(0);
    await expect.poll(() => page.locator('[data-node-id="Singles/"]').count(), { timeout: 10_000 }).toBe(1);
    expect((await callsOf(page, "set_paths")).map((call) => call.args.path)).toEqual(["/home/ana/Music"]);
    await context.close();
  });

  test("the how-to text unfolds and folds again with its button", async () => {
    const { page, context } = await openPage(harness(), { reducedMotion: "reduce" });
    const intro = page.getByText("Use the hostname or IP below on your device to connect, then point the app at the folder you want to keep in sync.");
    const toggle = page.getByRole("button", { name: "How to connect" });
    expect([await intro.isVisible(), await toggle.getAttribute("aria-expanded")]).toEqual([false, "false"]);
    await toggle.click();
    expect([await intro.isVisible(), await toggle.getAttribute("aria-expanded")]).toEqual([true, "true"]);
    await toggle.click();
    expect(await intro.isVisible()).toBe(false);
    await context.close();
  });
});
