import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { boxState, callsOf, checkbox, openPage, useHarness } from "./harness";
import type { ListedFile } from "../../src/state/types";

const harness = useHarness();
const day = (iso: string) => new Date(`${iso}T12:00:00`).getTime();
const LIBRARY: ListedFile[] = [
  { path: "Rock/Album/01.mp3", size: 5_000, last_modified: day("2024-03-09") },
  { path: "Rock/cover.jpg", size: 1_000, last_modified: day("2024-05-01") },
  { path: "rock/x.mp3", size: 9_000, last_modified: day("2020-01-01") },
  { path: "Rockabilly/Live/y.mp3", size: 2_000, last_modified: day("2021-01-01") },
  { path: "Jazz/Live/z.mp3", size: 3_000, last_modified: day("2022-01-01") },
];
const presetsWith = (selectedNodes: string[]) =>
  JSON.stringify({ presets: [{ name: "Default", selectedNodes }], currentPresetName: "Default" });

async function openLibrary(storage: Record<string, string> = {}) {
  const opened = await openPage(harness(), { host: { library: LIBRARY }, storage: { path: '"/srv/music"', ...storage } });
  await opened.page.waitForSelector('[data-node-id="Rock/"]', { timeout: 10_000 });
  return opened;
}
const topLevelIds = (page: Page) =>
  page.locator('[role=treeitem][aria-level="1"] [data-node-id]').evaluateAll((rows) => rows.map((row) => row.getAttribute("data-node-id")));
const fileCount = (page: Page) => page.getByTestId("file-count").textContent();

describe("library browser", () => {
  test("the pill groups digits by locale", async () => {
    const { page, context } = await openPage(harness(), {
      generated: { artists: 1234, albums: 1, tracks: 1 },
      storage: { path: '"/srv/music"' },
    });
    await expect.poll(() => fileCount(page), { timeout: 10_000 }).toBe("1,234 files");
    await context.close();
  });

  test("tri-state boxes follow the selection, and box or name toggles the node", async () => {
    const { page, context } = await openLibrary({ presets: presetsWith(["Rock/Album/"]), "expanded-nodes": '["Rock/"]' });
    expect(await boxState(page, "Rock/")).toBe("partial");
    expect(await boxState(page, "Rock/Album/")).toBe("included");
    expect(await boxState(page, "Rock/cover.jpg")).toBe("excluded");
    expect(await fileCount(page)).toBe("1 files");
    // Toggling the partial folder removes the entry below it: the selection is empty, so all is included.
    await page.locator('[data-node-id="Rock/"]').getByText("Rock", { exact: true }).click();
    expect(await boxState(page, "Jazz/")).toBe("included");
    expect(await fileCount(page)).toBe("5 files");
    await checkbox(page, "Rock/").click();
    expect(await boxState(page, "Rock/cover.jpg")).toBe("included");
    expect(await boxState(page, "Jazz/")).toBe("excluded");
    expect(await fileCount(page)).toBe("2 files");
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("presets")))!).presets[0].selectedNodes).toEqual(["Rock/"]);
    await context.close();
  });

  test("rows of the same name in different folders toggle their own node", async () => {
    const { page, context } = await openLibrary({ "expanded-nodes": '["Rockabilly/","Jazz/"]' });
    await page.locator('[data-node-id="Jazz/Live/"]').getByText("Live", { exact: true }).click();
    expect(await boxState(page, "Jazz/Live/")).toBe("included");
    expect(await boxState(page, "Rockabilly/Live/")).toBe("excluded");
    await checkbox(page, "Rockabilly/Live/").click();
    expect(await boxState(page, "Rockabilly/Live/")).toBe("included");
    expect(await fileCount(page)).toBe("2 files");
    await context.close();
  });

  test("the chevron expands and collapses a folder and the set is stored", async () => {
    const { page, context } = await openLibrary();
    expect(await checkbox(page, "Rock/Album/").count()).toBe(0);
    await page.getByRole("button", { name: "Expand Rock", exact: true }).click();
    expect(await page.locator('[data-node-id="Rock/Album/"]').count()).toBe(1);
    expect(await page.locator('[role=treeitem]:has([data-node-id="Rock/Album/"])').getAttribute("aria-level")).toBe("2");
    expect(await page.evaluate(() => localStorage.getItem("expanded-nodes"))).toBe('["Rock/"]');
    await page.getByRole("button", { name: "Collapse Rock", exact: true }).click();
    expect(await checkbox(page, "Rock/Album/").count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem("expanded-nodes"))).toBe("[]");
    await context.close();
  });

  test("folders show the total size and the latest date below them", async () => {
    const { page, context } = await openLibrary();
    const columns = await page.locator('[data-node-id="Rock/"] .pl-column').allTextContents();
    expect(columns).toEqual(["6 kB", "2024-05-01"]);
    await context.close();
  });

  test.each([
    ["R", ["Rock/", "rock/", "Rockabilly/", "Jazz/"]],
    ["Rock", ["Rock/", "Rockabilly/"]],
    ["Live", []],
  ])("the filter %j keeps %j", async (term, expected) => {
    const { page, context } = await openLibrary();
    await page.getByPlaceholder("Filter files...").fill(term);
    expect(new Set(await topLevelIds(page))).toEqual(new Set(expected));
    await context.close();
  });

  test.each([
    [[], "Selected", []],
    [[], "Unselected", ["Jazz/", "rock/", "Rock/", "Rockabilly/"]],
    [["Rock/Album/"], "Selected", []],
    [["Rock/Album/"], "Unselected", ["Jazz/", "rock/", "Rock/", "Rockabilly/"]],
    [["Jazz/"], "Selected", ["Jazz/"]],
  ])("with %j, show %s lists %j", async (selection, show, expected) => {
    const { page, context } = await openLibrary({ presets: presetsWith(selection) });
    await page.getByRole("button", { name: show, exact: true }).click();
    expect(await page.getByRole("button", { name: show, exact: true }).getAttribute("aria-pressed")).toBe("true");
    expect(await topLevelIds(page)).toEqual(expected);
    await context.close();
  });

  test("sorting: another field ascends, the same field flips, the sort is stored", async () => {
    const { page, context } = await openLibrary();
    expect(await topLevelIds(page)).toEqual(["Jazz/", "rock/", "Rock/", "Rockabilly/"]);
    const chooseSize = async () => {
      await page.getByRole("button", { name: /^(Name|Size)/ }).first().click();
      await page.getByRole("menuitem", { name: /^Size/ }).click();
    };
    await chooseSize();
    expect(await page.getByRole("menuitem").count()).toBe(0);
    expect(await topLevelIds(page)).toEqual(["Rockabilly/", "Jazz/", "Rock/", "rock/"]);
    expect(await page.evaluate(() => localStorage.getItem("fileSort"))).toBe('{"field":"size","order":"asc"}');
    await chooseSize();
    expect(await topLevelIds(page)).toEqual(["rock/", "Rock/", "Jazz/", "Rockabilly/"]);
    expect(await page.getByRole("button", { name: "Size descending" }).count()).toBe(1);
    expect(await page.evaluate(() => localStorage.getItem("fileSort"))).toBe('{"field":"size","order":"desc"}');
    await context.close();
  });

  test("Clear includes everything again and is handed over", async () => {
    const { page, context } = await openLibrary({ presets: presetsWith(["Jazz/"]) });
    expect(await fileCount(page)).toBe("1 files");
    await page.getByTitle("Clear Selection").click();
    expect(await fileCount(page)).toBe("5 files");
    for (const id of ["Rock/", "rock/", "Rockabilly/", "Jazz/"]) expect(await boxState(page, id)).toBe("included");
    await expect.poll(async () => (await callsOf(page, "set_paths")).length, { timeout: 5000 }).toBe(2);
    expect((await callsOf(page, "set_paths"))[1].args).toEqual({ path: "/srv/music", selectedRoots: [] });
    await context.close();
  });
});
