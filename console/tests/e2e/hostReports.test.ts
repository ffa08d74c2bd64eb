import { describe, expect, test } from "vitest";
import { answerDialog, emitHostEvent, ERROR_COLOUR, openDialogs, openPage, textColours, useHarness } from "./harness";

const harness = useHarness();
const T0 = Date.UTC(2026, 11, 17, 9, 0, 0);

describe("source folder health", () => {
  test("a missing folder shows as such, asks to reconnect or choose another, and recovers when it is back", async () => {
    const { page, context } = await openPage(harness(), {
      host: { missingFolder: true },
      storage: { path: '"/media/usb/Music"' },
    });
    const value = page.getByText("Folder not found", { exact: true });
    await expect.poll(() => value.count()).toBe(1);
    expect(await page.getByTitle("/media/usb/Music", { exact: true }).textContent()).toBe("/media/usb/Music");
    const [drawn, error] = await textColours(value, ERROR_COLOUR);
    expect(drawn).toBe(error);
    expect(await page.locator(".pl-next").textContent()).toContain("Reconnect the drive that holds it, or choose another folder.");
    await page.getByRole("button", { name: "Choose another folder" }).click();
    await expect.poll(() => openDialogs(page)).toEqual([{ cmd: "dialog.open", args: { directory: true, multiple: false } }]);
    await answerDialog(page, null);

    await emitHostEvent(page, "source-folder", { path: "/media/usb/Music", found: true });
    await expect.poll(() => value.count()).toBe(0);
    expect(await page.getByTitle("Music", { exact: true }).textContent()).toBe("Music");
    expect(await page.getByRole("button", { name: "Choose another folder" }).count()).toBe(0);
    expect(await page.locator(".pl-next").textContent()).toContain("Open the mobile app");
    await context.close();
  });

  test("a report about another folder than the current one changes nothing", async () => {
    const { page, context } = await openPage(harness(), { storage: { path: '"/home/ana/Music"' } });
    await emitHostEvent(page, "source-folder", { path: "/media/old", found: false });
    await page.waitForTimeout(300);
    expect(await page.getByText("Folder not found").count()).toBe(0);
    await context.close();
  });
});

describe("indexing progress", () => {
  test("the placeholder counts the files found so far, and the tree replaces it when the listing arrives", async () => {
    const { page, context } = await openPage(harness(), {
      pausedClockAt: T0,
      host: { listingMs: 3000 },
      generated: { artists: 30, albums: 2, tracks: 5 },
      storage: { path: '"/home/ana/Music"' },
    });
    const found = page.getByTestId("listing-found");
    await page.clock.runFor(2000 + 400);
    expect(await found.count()).toBe(0);
    await page.clock.runFor(700);
    await expect.poll(() => found.textContent()).toMatch(/^\d+ files found so far$/);
    const first = Number((await found.textContent())!.split(" ")[0]);
    await page.clock.runFor(1000);
    await expect.poll(async () => Number((await found.textContent())!.split(" ")[0])).toBeGreaterThan(first);
    expect(first).toBeGreaterThan(0);
    await page.clock.runFor(1000);
    await expect.poll(() => page.locator('[data-node-id="Artist 0001/"]').count()).toBe(1);
    expect(await page.getByText("Indexing your library...").count()).toBe(0);
    await context.close();
  });
});
