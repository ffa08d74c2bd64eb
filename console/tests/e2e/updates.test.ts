import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { answerDialog, callsOf, emitHostEvent, openDialogs, openPage, setHostOption, useHarness } from "./harness";
import type { FakeUpdate } from "../../src/host/fake/fakeHost";

const harness = useHarness();
const UPDATE: FakeUpdate = {
  version: "3.12.0",
  currentVersion: "3.11.0",
  date: "2026-12-01",
  body: "Faster indexing.",
  chunks: [400, 600],
};
const TITLE = "Pellora Sync Update";

const waitForDialogs = (page: Page, count: number) =>
  expect.poll(async () => (await openDialogs(page)).length).toBe(count);

describe("update prompts", () => {
  test("a manual check without an update says so; the start-up check stays silent", async () => {
    const { page, context } = await openPage(harness());
    await expect.poll(async () => (await callsOf(page, "updater.check")).length).toBe(1);
    await page.waitForTimeout(200);
    expect(await openDialogs(page)).toEqual([]);
    await emitHostEvent(page, "check-for-updates");
    await waitForDialogs(page, 1);
    expect((await openDialogs(page))[0]).toEqual({
      cmd: "dialog.message",
      args: {
        title: TITLE,
        kind: "info",
        message: "Current version: 3.11.0\nLatest version: 3.11.0\n\nPellora Sync is already up to date.",
      },
    });
    await context.close();
  });

  test("two events in quick succession give one check and one dialog; later ones run again", async () => {
    const { page, context } = await openPage(harness());
    const listensForUpdateChecks = async () =>
      (await callsOf(page, "event.listen")).filter((call) => call.args.event === "check-for-updates").length;
    await expect.poll(listensForUpdateChecks).toBe(1);
    await emitHostEvent(page, "check-for-updates");
    await emitHostEvent(page, "check-for-updates");
    await waitForDialogs(page, 1);
    await page.waitForTimeout(200);
    expect(await openDialogs(page)).toHaveLength(1);
    expect(await callsOf(page, "updater.check")).toHaveLength(2);
    await answerDialog(page, null);
    await page.waitForTimeout(100);
    await emitHostEvent(page, "check-for-updates");
    await waitForDialogs(page, 1);
    expect(await callsOf(page, "updater.check")).toHaveLength(3);
    await context.close();
  });

  test.each([
    ["Faster indexing.", "\n\nFaster indexing."],
    ["", ""],
  ])("an offered update (notes %j) is confirmed, downloaded, installed and relaunched", async (body, tail) => {
    const { page, context, consoleLines } = await openPage(harness(), { host: { update: { ...UPDATE, body } } });
    await waitForDialogs(page, 1);
    expect((await openDialogs(page))[0]).toEqual({
      cmd: "dialog.ask",
      args: {
        title: TITLE,
        kind: "info",
        okLabel: "Install Update",
        cancelLabel: "Later",
        message: `Current version: 3.11.0\nLatest version: 3.12.0\n\nInstall this update now?${tail}`,
      },
    });
    await answerDialog(page, true);
    await expect.poll(() => page.evaluate(() => (window as any).__fakeHost.relaunched)).toBe(true);
    expect(consoleLines).toEqual(expect.arrayContaining([
      `found update 3.12.0 from 2026-12-01 with notes ${body}`,
    ]));
    const progress = consoleLines.slice(consoleLines.indexOf("started downloading 1000 bytes"));
    expect(progress).toEqual(["started downloading 1000 bytes", "downloaded 400 from 1000", "downloaded 1000 from 1000", "download finished", "update installed"]);
    const install = await callsOf(page, "updater.download_and_install");
    expect(install).toHaveLength(1);
    expect(install[0].args.rid).toBe(7);
    await context.close();
  });

  test("a declined update is skipped", async () => {
    const { page, context, consoleLines } = await openPage(harness(), { host: { update: UPDATE } });
    await waitForDialogs(page, 1);
    await answerDialog(page, false);
    await expect.poll(() => consoleLines.includes("skipped update 3.12.0")).toBe(true);
    expect(await callsOf(page, "updater.download_and_install")).toEqual([]);
    await context.close();
  });

  test("a failing manual check shows a toast; the failing start-up check only logs", async () => {
    const { page, context, consoleLines } = await openPage(harness(), {
      host: { failures: { "updater.check": "could not fetch the update manifest" } },
    });
    await expect.poll(() => consoleLines.some((line) => line.includes("could not fetch the update manifest"))).toBe(true);
    expect(await page.getByRole("status").count()).toBe(0);
    await emitHostEvent(page, "check-for-updates");
    await expect.poll(() => page.getByRole("status").filter({ hasText: "could not fetch the update manifest" }).count()).toBe(1);
    await setHostOption(page, "failures", {});
    await emitHostEvent(page, "check-for-updates");
    await waitForDialogs(page, 1);
    await context.close();
  });
});
