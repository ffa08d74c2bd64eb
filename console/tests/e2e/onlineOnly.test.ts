import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { answerDialog, callsOf, openDialogs, openPage, screenshotPath, useHarness } from "./harness";
import type { ListedFile } from "../../src/state/types";

const harness = useHarness();
const T0 = Date.UTC(2026, 11, 19, 9, 0, 0);
const file = (path: string, size: number): ListedFile => ({ path, size, last_modified: T0 });
const CLOUD = [file("Rock/a.mp3", 5_000_000), file("Rock/b.mp3", 6_000_000), file("Jazz/c.flac", 30_000_000)];
const LOCAL = [file("Local/d.mp3", 4_000_000)];
const THREE = "3 files in this folder are online-only: each is downloaded from the cloud to this computer when the phone takes it.";

const note = (page: Page) => page.getByRole("note", { name: "Online-only files" });
const storageSection = (page: Page) => page.locator("section", { has: page.getByRole("heading", { name: "Storage" }) });

describe("online-only files", () => {
  test.each([["light"], ["dark"]] as const)("%s mode: the Storage section says how many files come from the cloud, and only while some do", async (scheme) => {
    const { page, context } = await openPage(harness(), {
      pausedClockAt: T0,
      colorScheme: scheme,
      storage: { path: '"C:\\\\Users\\\\ana\\\\OneDrive\\\\Music"' },
      host: {
        folders: {
          "C:\\Users\\ana\\OneDrive\\Music": { library: CLOUD, onlineOnly: 3 },
          "D:\\Music": { library: LOCAL, onlineOnly: 0 },
        },
      },
    });
    expect(await note(page).count()).toBe(0);
    await page.clock.runFor(2000);
    await expect.poll(() => note(page).count()).toBe(1);
    expect(await note(page).innerText()).toBe(THREE);
    expect(await callsOf(page, "list_files")).toMatchObject([{ args: { shape: "columns" } }]);
    const box = (await storageSection(page).boundingBox())!;
    await page.screenshot({
      path: screenshotPath(`storage-online-only-${scheme}`),
      clip: { x: box.x - 16, y: box.y - 8, width: box.width + 32, height: box.height + 16 },
    });

    // Another folder: the count is that folder's own, and none says nothing.
    await page.getByRole("button", { name: "Change" }).click();
    await expect.poll(async () => (await openDialogs(page)).length).toBe(1);
    await answerDialog(page, "D:\\Music");
    // The old folder's count is not shown for the new one while it is being listed.
    await expect.poll(() => note(page).count()).toBe(0);
    await page.clock.runFor(2000);
    await expect.poll(async () => (await callsOf(page, "list_files")).length).toBe(2);
    await page.waitForTimeout(300);
    expect(await note(page).count()).toBe(0);
    await context.close();
  });

  test("a host that answers the plain records counts none", async () => {
    const { page, context } = await openPage(harness(), {
      pausedClockAt: T0,
      storage: { path: '"/srv/music"' },
      host: { library: CLOUD, onlineOnly: 3, listingForm: "records" },
    });
    await page.clock.runFor(2000);
    await expect.poll(async () => (await callsOf(page, "list_files")).length).toBe(1);
    await page.waitForSelector('[data-node-id="Rock/"]');
    expect(await note(page).count()).toBe(0);
    await context.close();
  });
});
