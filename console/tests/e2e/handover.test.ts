import { describe, expect, test } from "vitest";
import { boxState, callsOf, checkbox, openPage, setHostOption, toastShown, useHarness } from "./harness";
import type { ListedFile } from "../../src/state/types";

const harness = useHarness();
const T0 = Date.UTC(2026, 0, 5, 12);
const LIBRARY: ListedFile[] = [
  { path: "Rock/Album/01.mp3", size: 5000, last_modified: T0 },
  { path: "Jazz/a.flac", size: 7000, last_modified: T0 },
  { path: "Folk/b.flac", size: 9000, last_modified: T0 },
];
const presetsWith = (selectedNodes: string[]) =>
  JSON.stringify({ presets: [{ name: "Default", selectedNodes }], currentPresetName: "Default" });

describe("folder hand-over", () => {
  test("without a folder the list becomes empty after 2000 ms and nothing is sent; the way to a folder shows throughout", async () => {
    const { page, context } = await openPage(harness(), { host: { library: LIBRARY }, pausedClockAt: T0 });
    const nextStepButton = page.getByRole("region", { name: "Next step" }).getByRole("button", { name: "Select a source folder" });
    const firstRun = page.getByRole("region", { name: "No source folder yet" });
    await expect.poll(() => page.getByText("studio-pc").count()).toBe(1);
    await page.clock.runFor(1999);
    // No folder, so nothing is being indexed: the library shows the way to one instead.
    expect(await page.getByText("Indexing your library...").count()).toBe(0);
    await expect(firstRun.isVisible()).resolves.toBe(true);
    await expect(nextStepButton.isVisible()).resolves.toBe(true);
    await page.clock.runFor(1);
    await page.clock.runFor(5000);
    await expect(page.getByTestId("file-count").textContent()).resolves.toBe("0 files");
    expect(await callsOf(page, "set_paths")).toEqual([]);
    expect(await callsOf(page, "list_files")).toEqual([]);
    await expect(nextStepButton.isVisible()).resolves.toBe(true);
    await expect(firstRun.isVisible()).resolves.toBe(true);
    await context.close();
  });

  test("a stored folder is handed over once, 2000 ms after start, with the stored selection", async () => {
    const { page, context } = await openPage(harness(), {
      host: { library: LIBRARY },
      storage: { path: '"/srv/music"', presets: presetsWith(["Jazz/"]) },
      pausedClockAt: T0,
    });
    await expect.poll(() => page.getByText("studio-pc").count()).toBe(1);
    await page.clock.runFor(1999);
    expect(await callsOf(page, "set_paths")).toEqual([]);
    await page.clock.runFor(1);
    await expect.poll(async () => (await callsOf(page, "list_files")).length).toBe(1);
    const setPaths = await callsOf(page, "set_paths");
    expect(setPaths.map((call) => call.args)).toEqual([{ path: "/srv/music", selectedRoots: ["Jazz/"] }]);
    expect(setPaths[0].at - T0).toBe(2000);
    await expect.poll(() => page.getByTestId("file-count").textContent()).toBe("1 files");
    await page.clock.runFor(10_000);
    expect(await callsOf(page, "set_paths")).toHaveLength(1);
    await context.close();
  });

  test("toggles 1500 ms apart give one hand-over, 2000 ms after the last", async () => {
    const { page, context } = await openPage(harness(), {
      host: { library: LIBRARY },
      storage: { path: '"/srv/music"' },
      pausedClockAt: T0,
    });
    await page.clock.runFor(2000);
    await expect.poll(() => checkbox(page, "Jazz/").count()).toBe(1);
    for (const id of ["Jazz/", "Folk/", "Jazz/"]) {
      await checkbox(page, id).click();
      await page.clock.runFor(1500);
    }
    await page.clock.runFor(499);
    expect(await callsOf(page, "set_paths")).toHaveLength(1);
    await page.clock.runFor(1);
    await expect.poll(async () => (await callsOf(page, "set_paths")).length).toBe(2);
    expect((await callsOf(page, "set_paths"))[1].args).toEqual({ path: "/srv/music", selectedRoots: ["Folk/"] });
    expect(await boxState(page, "Folk/")).toBe("included");
    expect(await boxState(page, "Jazz/")).toBe("excluded");
    await context.close();
  });

  test.each([
    ["set_paths", "Private LAN sharing is unavailable. Connect to Wi-Fi or Ethernet on your local network."],
    ["list_files", "can't list files"],
    ["set_paths", "the folder is gone\nchoose another one"],
  ])("a %s failure shows its text for 5000 ms and keeps the list", async (cmd, text) => {
    const { page, context } = await openPage(harness(), {
      host: { library: LIBRARY },
      storage: { path: '"/srv/music"' },
      pausedClockAt: T0,
    });
    await page.clock.runFor(2000);
    await expect.poll(() => page.getByTestId("file-count").textContent()).toBe("3 files");
    await setHostOption(page, "failures", { [cmd]: text });
    await setHostOption(page, "library", []);
    await checkbox(page, "Jazz/").click();
    await page.clock.runFor(2000);
    const toast = page.getByRole("status").filter({ hasText: text });
    await expect.poll(() => toast.count()).toBe(1);
    expect(await toast.innerText()).toBe(text);
    await expect(checkbox(page, "Folk/").count()).resolves.toBe(1);
    await page.clock.runFor(4999);
    expect(await toastShown(page, text)).toBe(true);
    await page.clock.runFor(1);
    expect(await toastShown(page, text)).toBe(false);
    await context.close();
  });

  test("choosing the folder already shared sends nothing", async () => {
    const { page, context } = await openPage(harness(), {
      host: { library: LIBRARY },
      storage: { path: '"/srv/music"' },
      pausedClockAt: T0,
    });
    await page.clock.runFor(2000);
    await expect.poll(async () => (await callsOf(page, "list_files")).length).toBe(1);
    await page.getByRole("button", { name: "Change" }).click();
    await expect.poll(() => page.evaluate(() => (window as any).__fakeHost.dialogs.length)).toBe(1);
    await page.evaluate(() => (window as any).__fakeHost.answerDialog("/srv/music"));
    await page.clock.runFor(5000);
    expect(await callsOf(page, "set_paths")).toHaveLength(1);
    await context.close();
  });
});
