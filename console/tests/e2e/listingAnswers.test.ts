import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { answerDialog, callsOf, openDialogs, openPage, useHarness } from "./harness";
import type { ListedFile } from "../../src/state/types";

const harness = useHarness();
const T0 = Date.UTC(2026, 0, 5, 12);
const file = (path: string, size = 1000): ListedFile => ({ path, size, last_modified: T0 });
const FOLDER_A = [file("Only In A/x.mp3"), file("Only In A/y.mp3"), file("Also A/z.flac")];
const FOLDER_B = [file("Only In B/b.flac", 5000)];

const topLevelIds = (page: Page) =>
  page.locator('[role=treeitem][aria-level="1"] [data-node-id]').evaluateAll((rows) => rows.map((row) => row.getAttribute("data-node-id")));

/** Notes every node id the tree ever draws, so a tree shown for a moment is not missed. */
const watchTree = (page: Page) =>
  page.evaluate(() => {
    const seen = new Set<string>();
    (window as any).__seenNodes = seen;
    const note = () => document.querySelectorAll("[data-node-id]").forEach((row) => seen.add(row.getAttribute("data-node-id")!));
    new MutationObserver(note).observe(document.body, { childList: true, subtree: true });
  });
const seenNodes = (page: Page) => page.evaluate(() => [...(window as any).__seenNodes as Set<string>]);

describe("listing answers", () => {
  test("a late listing of a superseded folder is never shown", async () => {
    const { page, context, consoleLines } = await openPage(harness(), {
      pausedClockAt: T0,
      storage: { path: '"/music/a"' },
      host: { folders: { "/music/a": { library: FOLDER_A, listingMs: 10_000 }, "/music/b": { library: FOLDER_B, listingMs: 1000 } } },
    });
    await watchTree(page);
    await page.clock.runFor(2000);
    await expect.poll(async () => (await callsOf(page, "list_files")).length).toBe(1);
    // While the first folder is still being listed, the user chooses another one.
    await page.clock.runFor(1000);
    await page.getByRole("button", { name: "Change" }).click();
    await expect.poll(async () => (await openDialogs(page)).length).toBe(1);
    await answerDialog(page, "/music/b");
    await page.clock.runFor(2000);
    await expect.poll(async () => (await callsOf(page, "list_files")).length).toBe(2);
    expect((await callsOf(page, "set_paths")).map((call) => call.args.path)).toEqual(["/music/a", "/music/b"]);
    await page.clock.runFor(1000);
    await expect.poll(() => topLevelIds(page)).toEqual(["Only In B/"]);
    const answeredB = await page.evaluate(() => (window as any).__fakeHost.answeredAt.list_files);
    // The first folder's listing answers last, long after the second's.
    await page.clock.runFor(10_000);
    await expect.poll(() => page.evaluate(() => (window as any).__fakeHost.answeredAt.list_files)).toBeGreaterThan(answeredB);
    await page.waitForTimeout(300);
    expect(await topLevelIds(page)).toEqual(["Only In B/"]);
    expect(await page.getByTestId("file-count").textContent()).toBe("1 files");
    expect((await seenNodes(page)).filter((id) => id.includes("A/"))).toEqual([]);
    expect(await page.getByRole("status").count()).toBe(0);
    expect(consoleLines.filter((line) => /error/i.test(line))).toEqual([]);
    await context.close();
  });

  test("a host that answers the plain records gets its tree drawn", async () => {
    const { page, context } = await openPage(harness(), {
      storage: { path: '"/srv/music"', "expanded-nodes": '["Rock/"]' },
      host: {
        listingForm: "records",
        library: [file("Rock/Album/01.mp3", 5000), file("Rock/cover.jpg", 1000), file("Jazz/take.flac", 2000)],
      },
    });
    await expect.poll(() => topLevelIds(page), { timeout: 10_000 }).toEqual(["Jazz/", "Rock/"]);
    expect((await callsOf(page, "list_files")).map((call) => call.args)).toEqual([{ shape: "columns" }]);
    expect(await page.locator('[data-node-id="Rock/Album/"]').count()).toBe(1);
    expect(await page.locator('[data-node-id="Rock/cover.jpg"]').count()).toBe(1);
    expect(await page.locator('[data-node-id="Rock/"] .pl-column').first().textContent()).toBe("6 kB");
    expect(await page.getByTestId("file-count").textContent()).toBe("3 files");
    expect(await page.getByRole("status").count()).toBe(0);
    await context.close();
  });

  test("a folder without syncable files says so and names the shared file types", async () => {
    const { page, context } = await openPage(harness(), {
      storage: { path: '"/srv/empty"' },
      host: { folders: { "/srv/empty": { library: [] }, "/srv/music": { library: FOLDER_B, listingMs: 3000 } } },
    });
    const note = page.getByRole("note", { name: "No syncable files" });
    await expect.poll(() => note.count(), { timeout: 10_000 }).toBe(1);
    expect(await note.textContent()).toBe(
      "No syncable files in this folder. Pellora shares audio (.flac, .m4a, .mp3, .ogg, .opus, .wav), cover images (.jpg, .jpeg, .png, .webp) and lyrics (.lrc).",
    );
    // Another folder: its listing is awaited as such, not announced as empty before it arrives.
    await page.getByRole("button", { name: "Change" }).click();
    await expect.poll(async () => (await openDialogs(page)).length).toBe(1);
    await answerDialog(page, "/srv/music");
    await expect.poll(() => page.getByText("Indexing your library...").count()).toBe(1);
    expect(await note.count()).toBe(0);
    await expect.poll(() => topLevelIds(page), { timeout: 15_000 }).toEqual(["Only In B/"]);
    await context.close();
  });
});
