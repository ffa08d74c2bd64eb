import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { boxState, callsOf, openPage, useHarness } from "./harness";
import type { ListedFile } from "../../src/state/types";

const harness = useHarness();
const LIBRARY: ListedFile[] = [
  { path: "Rock/a.mp3", size: 10, last_modified: 0 },
  { path: "Jazz/b.mp3", size: 20, last_modified: 0 },
];
const PRESETS = JSON.stringify({
  presets: [{ name: "Default", selectedNodes: ["Rock/"] }, { name: "Live", selectedNodes: ["Jazz/"] }],
  currentPresetName: "Default",
});

async function openWithPresets() {
  const opened = await openPage(harness(), { host: { library: LIBRARY }, storage: { path: '"/srv/music"', presets: PRESETS } });
  await opened.page.waitForSelector('[data-node-id="Rock/"]', { timeout: 10_000 });
  return opened;
}
const storedPresets = async (page: Page) => JSON.parse((await page.evaluate(() => localStorage.getItem("presets")))!);
const openMenu = (page: Page, current: string) => page.getByRole("button", { name: current, exact: true }).first().focus();

async function typeNewPreset(page: Page, current: string, name: string, submit: "Enter" | "Create") {
  await openMenu(page, current);
  if ((await page.getByPlaceholder("Preset name").count()) === 0) await page.getByText("New Preset").click();
  await page.getByPlaceholder("Preset name").fill(name);
  if (submit === "Enter") await page.getByPlaceholder("Preset name").press("Enter");
  else await page.getByRole("button", { name: "Create" }).click();
}

describe("presets", () => {
  test("switching applies the preset's selection at once and hands it over later", async () => {
    const { page, context } = await openWithPresets();
    expect(await boxState(page, "Rock/")).toBe("included");
    await openMenu(page, "Default");
    await page.getByRole("menuitem", { name: "Live" }).click();
    expect(await boxState(page, "Rock/")).toBe("excluded");
    expect(await boxState(page, "Jazz/")).toBe("included");
    expect(await page.getByTestId("file-count").textContent()).toBe("1 files");
    expect((await storedPresets(page)).currentPresetName).toBe("Live");
    await expect.poll(async () => (await callsOf(page, "set_paths")).length, { timeout: 5000 }).toBe(2);
    expect((await callsOf(page, "set_paths"))[1].args).toEqual({ path: "/srv/music", selectedRoots: ["Jazz/"] });
    await context.close();
  });

  test.each([
    ["Party", "Enter"],
    ["Live ", "Create"],
  ] as const)("creating %j (%s) adds an empty, current preset", async (name, submit) => {
    const { page, context } = await openWithPresets();
    await typeNewPreset(page, "Default", name, submit);
    expect(await page.getByPlaceholder("Preset name").count()).toBe(0);
    const stored = await storedPresets(page);
    expect(stored.presets.map((p: { name: string }) => p.name)).toEqual(["Default", "Live", name]);
    expect(stored.currentPresetName).toBe(name);
    expect(await boxState(page, "Rock/")).toBe("included");
    expect(await boxState(page, "Jazz/")).toBe("included");
    await context.close();
  });

  test.each([["Live"], ["   "], [""]])("creating %j is refused silently and the input keeps its text", async (name) => {
    const { page, context } = await openWithPresets();
    await typeNewPreset(page, "Default", name, "Enter");
    expect(await page.getByPlaceholder("Preset name").inputValue()).toBe(name);
    expect((await storedPresets(page)).presets).toHaveLength(2);
    await page.getByPlaceholder("Preset name").press("Escape");
    expect(await page.getByPlaceholder("Preset name").count()).toBe(0);
    await context.close();
  });

  test("Default has no trash button; deleting asks first and Cancel keeps the preset", async () => {
    const { page, context } = await openWithPresets();
    await openMenu(page, "Default");
    expect(await page.getByRole("button", { name: "Delete Default preset" }).count()).toBe(0);
    await page.getByRole("button", { name: "Delete Live preset" }).click();
    const dialog = page.getByRole("dialog");
    expect(await dialog.getByRole("heading").textContent()).toBe("Delete Preset");
    expect(await dialog.locator("p").textContent()).toBe(
      'Are you sure you want to delete the preset "Live"? This action cannot be undone.',
    );
    await dialog.getByRole("button", { name: "Cancel" }).click();
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect((await storedPresets(page)).presets).toHaveLength(2);
    await context.close();
  });

  test.each([
    ["Live", "Default"],
    ["Default", "Default"],
    ["Party", "Party"],
  ])("deleting Live while %s is current leaves %s current", async (current, expected) => {
    const storage = {
      path: '"/srv/music"',
      presets: JSON.stringify({ ...JSON.parse(PRESETS), presets: [...JSON.parse(PRESETS).presets, { name: "Party", selectedNodes: [] }], currentPresetName: current }),
    };
    const { page, context } = await openPage(harness(), { host: { library: LIBRARY }, storage });
    await openMenu(page, current);
    await page.getByRole("button", { name: "Delete Live preset" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Delete" }).click();
    expect(await page.getByRole("dialog").count()).toBe(0);
    const stored = await storedPresets(page);
    expect(stored.presets.map((p: { name: string }) => p.name)).toEqual(["Default", "Party"]);
    expect(stored.currentPresetName).toBe(expected);
    await context.close();
  });

  test("the delete button uses the kit's error colour and the box keeps the kit's white in dark mode", async () => {
    const { page, context } = await openPage(harness(), { storage: { presets: PRESETS, "pl-theme": "dark" }, colorScheme: "light" });
    await openMenu(page, "Default");
    await page.getByRole("button", { name: "Delete Live preset" }).click();
    const box = await page.locator(".modal-box").evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(box).toMatch(/^(rgb\(255, 255, 255\)|oklch\(1 0 0\))$/);
    const deleteButton = page.getByRole("dialog").getByRole("button", { name: "Delete" });
    expect(await deleteButton.evaluate((el) => el.className)).toContain("btn-error");
    await context.close();
  });
});
