import { describe, expect, test } from "vitest";
import { answerDialog, callsOf, emitHostEvent, ERROR_COLOUR, openDialogs, openPage, textColours, toastShown, useHarness } from "./harness";

const harness = useHarness();
const T0 = Date.UTC(2026, 0, 5, 12);
const NO_LAN = "Private LAN sharing is unavailable. Connect to Wi-Fi or Ethernet on your local network.";

const NETWORK_NOTE = "Connect this computer to the same Wi-Fi or Ethernet network as your device.";

const clipboard = (page: import("playwright-core").Page) => page.evaluate(() => navigator.clipboard.readText());

describe("connection cards", () => {
  test.each([
    ["Copy Hostname", "den-pc", "Hostname copied"],
    ["Copy IP Address", "192.168.7.9", "IP Address copied"],
  ])("%s puts the shown text on the clipboard and toasts for 2000 ms", async (button, text, message) => {
    const { page, context } = await openPage(harness(), {
      host: { hostname: "den-pc", ipAddress: "192.168.7.9" },
      pausedClockAt: T0,
    });
    await expect.poll(() => page.getByText(text, { exact: true }).count()).toBe(1);
    expect(await page.getByText(NETWORK_NOTE, { exact: true }).count()).toBe(1);
    await page.getByRole("button", { name: button }).click();
    expect(await clipboard(page)).toBe(text);
    const toast = page.getByRole("status").filter({ hasText: message });
    await expect.poll(() => toast.count()).toBe(1);
    expect(await toast.locator("..").textContent()).toContain("📋");
    const style = await toast.locator("..").evaluate((bar) => {
      const css = getComputedStyle(bar);
      return [css.backgroundColor, css.color, css.fontSize, css.borderRadius];
    });
    expect(style).toEqual(["rgb(51, 51, 51)", "rgb(255, 255, 255)", "14px", "10px"]);
    await page.clock.runFor(1999);
    expect(await toastShown(page, message)).toBe(true);
    await page.clock.runFor(1);
    expect(await toastShown(page, message)).toBe(false);
    await context.close();
  });

  test("copying while loading copies the placeholder, and the address waits for the host name", async () => {
    const { page, context } = await openPage(harness(), { host: { hold: ["get_hostname"] } });
    await page.getByRole("button", { name: "Copy Hostname" }).click();
    expect(await clipboard(page)).toBe("Loading...");
    await expect.poll(() => page.getByRole("status").filter({ hasText: "Hostname copied" }).count()).toBe(1);
    expect(await page.getByText("Loading...").count()).toBe(2);
    expect(await callsOf(page, "get_ip_address")).toEqual([]);
    await context.close();
  });

  test("a failed address lookup shows the unavailable card without copy button or note", async () => {
    const { page, context } = await openPage(harness(), { host: { failures: { get_ip_address: NO_LAN } } });
    await expect.poll(() => page.getByText("Private LAN unavailable").count()).toBe(1);
    expect(await page.getByText(NO_LAN).count()).toBe(1);
    expect(await page.getByRole("button", { name: "Copy IP Address" }).count()).toBe(0);
    expect(await page.getByText(NETWORK_NOTE).count()).toBe(0);
    const [drawn, error] = await textColours(page.getByText("Private LAN unavailable"), ERROR_COLOUR);
    expect(drawn).toBe(error);
    expect(await callsOf(page, "get_ip_address")).toHaveLength(1);
    await context.close();
  });

  test("the host's word of a changed LAN address updates the address card both ways", async () => {
    const { page, context } = await openPage(harness(), { host: { ipAddress: "192.168.7.9" } });
    await expect.poll(() => page.getByText("192.168.7.9", { exact: true }).count()).toBe(1);
    await emitHostEvent(page, "lan-address-changed", { error: "No private LAN IPv4 address is available" });
    await expect.poll(() => page.getByText("Private LAN unavailable").count()).toBe(1);
    expect(await page.getByText("No private LAN IPv4 address is available").count()).toBe(1);
    expect(await page.getByText(NETWORK_NOTE).count()).toBe(0);
    expect(await page.getByRole("button", { name: "Copy IP Address" }).count()).toBe(0);
    await emitHostEvent(page, "lan-address-changed", { address: "10.20.30.40" });
    await expect.poll(() => page.getByText("10.20.30.40", { exact: true }).count()).toBe(1);
    expect(await page.getByText("Private LAN unavailable").count()).toBe(0);
    expect(await page.getByText("192.168.7.9").count()).toBe(0);
    expect(await page.getByText(NETWORK_NOTE).count()).toBe(1);
    await page.getByRole("button", { name: "Copy IP Address" }).click();
    expect(await clipboard(page)).toBe("10.20.30.40");
    await context.close();
  });

  test("at most 20 toasts exist at a time", async () => {
    const { page, context } = await openPage(harness(), { pausedClockAt: T0 });
    await expect.poll(() => page.getByText("studio-pc").count()).toBe(1);
    for (let i = 0; i < 24; i++) await page.getByRole("button", { name: "Copy Hostname" }).click();
    await page.waitForTimeout(300);
    expect(await page.getByRole("status").count()).toBe(20);
    await context.close();
  });

  test("hovering the toasts pauses their timers", async () => {
    const { page, context } = await openPage(harness(), { pausedClockAt: T0 });
    await expect.poll(() => page.getByText("studio-pc").count()).toBe(1);
    for (let i = 0; i < 2; i++) await page.getByRole("button", { name: "Copy Hostname" }).click();
    await page.getByRole("status").first().hover();
    await page.waitForTimeout(1000);
    await page.clock.runFor(5000);
    expect(await toastShown(page, "Hostname copied")).toBe(true);
    await page.mouse.move(10, 10);
    await page.waitForTimeout(1000);
    await page.clock.runFor(2000);
    expect(await toastShown(page, "Hostname copied")).toBe(false);
    await context.close();
  });
});

describe("source folder", () => {
  test.each([
    ["/home/ana/Music", "Music", "/home/ana/Music"],
    ["C:\\", "C:\\", "C:\\"],
    ["D:\\Audio\\Lossless", "Lossless", "D:\\Audio\\Lossless"],
  ])("picking %s shows %s, stores it and hides the next-step button", async (folder, value, detail) => {
    const { page, context } = await openPage(harness());
    expect(await page.getByText("Not selected").count()).toBe(1);
    await page.getByRole("region", { name: "Next step" }).getByRole("button", { name: "Select a source folder" }).click();
    await expect.poll(() => openDialogs(page)).toEqual([{ cmd: "dialog.open", args: { directory: true, multiple: false } }]);
    await answerDialog(page, folder);
    await expect.poll(() => page.getByRole("button", { name: "Select a source folder" }).count()).toBe(0);
    expect(await page.getByTitle(value, { exact: true }).first().textContent()).toBe(value);
    expect(await page.getByTitle(detail, { exact: true }).last().textContent()).toBe(detail);
    expect(await page.evaluate(() => localStorage.getItem("path"))).toBe(JSON.stringify(folder));
    await context.close();
  });

  test("cancelling the picker changes nothing", async () => {
    const { page, context } = await openPage(harness(), { storage: { path: '"/srv/music"' } });
    await page.getByRole("button", { name: "Change" }).click();
    await expect.poll(async () => (await openDialogs(page)).length).toBe(1);
    await answerDialog(page, null);
    await page.waitForTimeout(200);
    expect(await page.evaluate(() => localStorage.getItem("path"))).toBe('"/srv/music"');
    expect(await page.getByText("/srv/music").count()).toBe(1);
    await context.close();
  });
});

test("the context menu is suppressed on the whole page", async () => {
  const { page, context } = await openPage(harness());
  const prevented = await page.evaluate(() => {
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    document.querySelector("h1")!.dispatchEvent(event);
    return event.defaultPrevented;
  });
  expect(prevented).toBe(true);
  await context.close();
});
