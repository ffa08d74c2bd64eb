import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { callsOf, checkbox, emitHostEvent, ERROR_COLOUR, openPage, screenshotPath, textColours, useHarness } from "./harness";
import { syncingLibrary } from "./syncFixture";
import { networkCheckPayload } from "../../src/host/fake/fakeSharing";
import type { ListedFile } from "../../src/state/types";

const harness = useHarness();
const T0 = Date.UTC(2026, 11, 19, 9, 0, 0);
const LIBRARY: ListedFile[] = [
  { path: "Rock/Album/01.mp3", size: 5000, last_modified: T0 },
  { path: "Jazz/a.flac", size: 7000, last_modified: T0 },
];
const FOLDER = { path: '"/home/ana/Music"' };
const NETWORK_NOTE = "Connect this computer to the same Wi-Fi or Ethernet network as your device.";
const DOWN_TEXT = "Could not start local sharing on 192.168.1.21:41324 (port in use by another program)";
const PUBLIC_AND_BLOCKED = { network: "public", firewall: "blocked-by-rule", rule: "pellora-sync.exe" } as const;

/** The texts of the warning's paragraphs, in order. */
const warningTexts = (page: Page) => page.getByRole("alert", { name: "Windows may keep your phone out" }).locator("p").allInnerTexts();
const warningCount = (page: Page) => page.getByRole("alert", { name: "Windows may keep your phone out" }).count();

/** The warning's box with a margin, for a screenshot of it alone. */
async function warningClip(page: Page) {
  const box = (await page.getByRole("alert", { name: "Windows may keep your phone out" }).boundingBox())!;
  return { x: box.x - 16, y: box.y - 16, width: box.width + 32, height: box.height + 32 };
}

/** Top and bottom of an element, and whether it lies wholly in the viewport. */
async function inView(page: Page, text: string) {
  const box = (await page.getByText(text, { exact: true }).boundingBox())!;
  return box.y >= 0 && box.y + box.height <= page.viewportSize()!.height;
}

describe("the network check", () => {
  test("a Public network with a block rule shows the host's repairs as they are, and a button that has the host open the settings", async () => {
    const { page, context } = await openPage(harness(), {
      pausedClockAt: T0,
      host: { library: LIBRARY, network: PUBLIC_AND_BLOCKED },
      storage: FOLDER,
    });
    await page.clock.runFor(2000);
    await expect.poll(() => warningCount(page)).toBe(1);
    const sent = networkCheckPayload("192.168.1.20", PUBLIC_AND_BLOCKED);
    expect(sent.repairs).toHaveLength(2);
    expect(await warningTexts(page)).toEqual(sent.repairs);
    expect(await page.getByRole("button", { name: "Copy Settings Link" }).count()).toBe(0);
    await page.getByRole("button", { name: "Open network settings" }).click();
    // The call names no address: the host opens the one page it knows.
    await expect.poll(() => callsOf(page, "open_network_settings")).toMatchObject([{ args: {} }]);
    expect(await page.getByRole("button", { name: "Open network settings" }).count()).toBe(1);
    await page.screenshot({ path: screenshotPath("network-warning-button"), clip: await warningClip(page) });

    // The firewall fixed but the network still Public: only its repair stays.
    await emitHostEvent(page, "network-check", networkCheckPayload("192.168.1.20", { network: "public", firewall: "allowed", rule: null }));
    await expect.poll(() => warningTexts(page)).toEqual([sent.repairs[0]]);
    expect(await page.getByRole("button", { name: "Open network settings" }).count()).toBe(1);
    // All well: the warning goes.
    await emitHostEvent(page, "network-check", networkCheckPayload("192.168.1.20", { network: "private", firewall: "allowed", rule: null }));
    await expect.poll(() => warningCount(page)).toBe(0);
    await context.close();
  });

  test.each([
    ["does not offer the command", "unknown command open_network_settings"],
    ["cannot open the settings", "Windows could not open the network settings (error 1155)"],
  ])("where the host %s, the button gives way to how to open the settings by hand", async (_, failure) => {
    const { page, context, consoleLines } = await openPage(harness(), {
      pausedClockAt: T0,
      host: { library: LIBRARY, network: PUBLIC_AND_BLOCKED, failures: { open_network_settings: failure } },
      storage: FOLDER,
    });
    await page.clock.runFor(2000);
    await expect.poll(() => warningCount(page)).toBe(1);
    await page.getByRole("button", { name: "Open network settings" }).click();
    const sent = networkCheckPayload("192.168.1.20", PUBLIC_AND_BLOCKED);
    await expect.poll(() => warningTexts(page)).toEqual([
      ...sent.repairs,
      "To open the network settings, press Windows+R, enter ms-settings:network-status and press Enter.",
    ]);
    expect(await page.getByRole("button", { name: "Open network settings" }).count()).toBe(0);
    expect(consoleLines).toContain(`could not open the network settings: ${failure}`);
    await page.getByRole("button", { name: "Copy Settings Link" }).click();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("ms-settings:network-status");
    await page.screenshot({ path: screenshotPath("network-warning-by-hand"), clip: await warningClip(page) });
    await context.close();
  });

  test("a blocking firewall on a Private network warns without the settings instruction", async () => {
    const { page, context } = await openPage(harness(), {
      pausedClockAt: T0,
      host: { library: LIBRARY, network: { network: "private", firewall: "blocks-all", rule: null } },
      storage: FOLDER,
    });
    await page.clock.runFor(2000);
    await expect.poll(() => warningTexts(page)).toEqual([
      'Windows Defender Firewall blocks all incoming connections on this network. In Windows Security › Firewall & network protection › Private network, turn off "Blocks all incoming connections".',
    ]);
    expect(await page.getByRole("button", { name: "Copy Settings Link" }).count()).toBe(0);
    expect(await page.getByRole("button", { name: "Open network settings" }).count()).toBe(0);
    await context.close();
  });

  test("nothing shows when the network and the firewall let phones in", async () => {
    const { page, context } = await openPage(harness(), {
      pausedClockAt: T0,
      host: { library: LIBRARY, network: { network: "private", firewall: "allowed", rule: null } },
      storage: FOLDER,
    });
    await page.clock.runFor(2000);
    await expect.poll(async () => (await callsOf(page, "list_files")).length).toBe(1);
    await page.waitForTimeout(300);
    expect(await warningCount(page)).toBe(0);
    expect(await page.getByText(NETWORK_NOTE).count()).toBe(1);
    await context.close();
  });

  test.each([["light"], ["dark"]] as const)("%s mode, during a sync with the warning: hostname and address stay in view", async (scheme) => {
    const setup = syncingLibrary(scheme, T0);
    const { page, context } = await openPage(harness(), { ...setup, host: { ...setup.host, network: PUBLIC_AND_BLOCKED } });
    await page.clock.runFor(2500);
    await page.waitForSelector('[data-node-id="Artist 0002/Album 1/"]', { timeout: 10_000 });
    await page.clock.runFor(20_000);
    await expect.poll(() => warningCount(page)).toBe(1);
    for (const height of [800, 776]) {
      await page.setViewportSize({ width: 1280, height });
      await page.waitForTimeout(200);
      expect([await inView(page, "studio-pc"), await inView(page, "192.168.1.20")]).toEqual([true, true]);
      const warning = (await page.getByRole("alert", { name: "Windows may keep your phone out" }).boundingBox())!;
      console.log(`${scheme} 1280x${height}: warning ${warning.y}-${warning.y + warning.height}`);
      await page.screenshot({ path: screenshotPath(`network-warning-${scheme}-${height}`) });
    }
    await context.close();
  });
});

describe("sharing that stopped", () => {
  const dropAfterFirstHandOver = (backAfterMs: number | null) => ({
    library: LIBRARY,
    sharingDrop: { address: "192.168.1.21", afterMs: 3000, backAfterMs },
  });

  /** Waits for the drop: the address card says sharing is not running, with the host's text, and offers nothing to copy. */
  async function expectDown(page: Page) {
    await page.clock.runFor(2000);
    await expect.poll(async () => (await callsOf(page, "set_paths")).length).toBe(1);
    await page.clock.runFor(3000);
    await expect.poll(() => page.getByText("Sharing is not running", { exact: true }).count()).toBe(1);
    expect(await page.getByText(DOWN_TEXT, { exact: true }).count()).toBe(1);
    expect(await page.getByText("192.168.1.21", { exact: true }).count()).toBe(0);
    expect(await page.getByRole("button", { name: "Copy IP Address" }).count()).toBe(0);
    expect(await page.getByText(NETWORK_NOTE).count()).toBe(0);
  }

  async function expectRunning(page: Page) {
    await expect.poll(() => page.getByText("192.168.1.21", { exact: true }).count()).toBe(1);
    expect(await page.getByText("Sharing is not running").count()).toBe(0);
    expect(await page.getByText(DOWN_TEXT).count()).toBe(0);
    expect(await page.getByRole("button", { name: "Copy IP Address" }).count()).toBe(1);
    expect(await page.getByText(NETWORK_NOTE).count()).toBe(1);
  }

  test("the address card says so after the host's own restart failed, and the next hand-over brings the address back", async () => {
    const { page, context } = await openPage(harness(), { pausedClockAt: T0, host: dropAfterFirstHandOver(null), storage: FOLDER });
    await expectDown(page);
    await page.clock.runFor(30_000);
    expect(await page.getByText("Sharing is not running").count()).toBe(1);
    await checkbox(page, "Jazz/").click();
    await page.clock.runFor(2000);
    await expect.poll(async () => (await callsOf(page, "set_paths")).length).toBe(2);
    await expectRunning(page);
    await context.close();
  });

  test("the host's word that sharing runs again brings the address back", async () => {
    const { page, context } = await openPage(harness(), { pausedClockAt: T0, host: dropAfterFirstHandOver(10_000), storage: FOLDER });
    await expectDown(page);
    await page.clock.runFor(9_000);
    expect(await page.getByText("Sharing is not running").count()).toBe(1);
    await page.clock.runFor(1_000);
    await expectRunning(page);
    expect(await callsOf(page, "set_paths")).toHaveLength(1);
    await context.close();
  });

  test.each([["light"], ["dark"]] as const)("%s mode: the stopped state in the panel", async (scheme) => {
    const { page, context } = await openPage(harness(), {
      colorScheme: scheme,
      reducedMotion: "reduce",
      pausedClockAt: T0,
      host: dropAfterFirstHandOver(null),
      storage: FOLDER,
    });
    await expectDown(page);
    const value = page.getByText("Sharing is not running", { exact: true });
    const [drawn, error] = await textColours(value, ERROR_COLOUR);
    expect(drawn).toBe(error);
    expect(await inView(page, DOWN_TEXT)).toBe(true);
    await page.screenshot({ path: screenshotPath(`sharing-down-${scheme}`) });
    await context.close();
  });
});
