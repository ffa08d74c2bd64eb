// Shared set-up of the browser tests and the bench: the built page served on 127.0.0.1,
// Debian's Chromium driven by playwright-core, and the fake host injected before load.
import { build } from "esbuild";
import { afterAll, beforeAll } from "vitest";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Locator, type Page } from "playwright-core";
import { preview, type PreviewServer } from "vite";
import type { FakeHostOptions } from "../../src/host/fake/fakeHost";

export const consoleRoot = join(dirname(fileURLToPath(import.meta.url)), "../..");
export const screenshotDir = join(consoleRoot, "test-results/screenshots");

const CHROMIUM_ARGS = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

let fakeHostBundle: Promise<string> | undefined;

/** The fake host as one script that defines window.PelloraFake. */
function fakeHostScript(): Promise<string> {
  fakeHostBundle ??= build({
    entryPoints: [join(consoleRoot, "tests/e2e/fakeHostEntry.ts")],
    bundle: true,
    format: "iife",
    globalName: "PelloraFake",
    write: false,
    target: "es2022",
  }).then((result) => result.outputFiles[0].text);
  return fakeHostBundle;
}

export type Harness = { browser: Browser; server: PreviewServer; url: string; close(): Promise<void> };

export async function startHarness(): Promise<Harness> {
  const server = await preview({
    root: consoleRoot,
    logLevel: "silent",
    preview: { host: "127.0.0.1", port: 0, strictPort: false, open: false },
  });
  const url = server.resolvedUrls!.local[0];
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: CHROMIUM_ARGS });
  return {
    browser,
    server,
    url,
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}

export type PageSetup = {
  host?: Partial<FakeHostOptions>;
  /** Generated library, built inside the page so big lists cost no transfer. */
  generated?: { artists: number; albums: number; tracks: number };
  /** Local storage items present before the first load. */
  storage?: Record<string, string>;
  colorScheme?: "light" | "dark";
  reducedMotion?: "reduce" | "no-preference";
  /** Install Playwright's fake clock, paused at this time, before the page loads. */
  pausedClockAt?: number;
};

export type TestPage = { context: BrowserContext; page: Page; consoleLines: string[] };

export async function openPage(harness: Harness, setup: PageSetup = {}): Promise<TestPage> {
  const context = await harness.browser.newContext({
    viewport: { width: 1280, height: 800 },
    colorScheme: setup.colorScheme ?? "light",
    reducedMotion: setup.reducedMotion ?? "no-preference",
    locale: "en-US",
  });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: harness.url });
  const page = await context.newPage();
  const consoleLines: string[] = [];
  page.on("console", (message) => consoleLines.push(message.text()));
  if (setup.pausedClockAt !== undefined) {
    await page.clock.install({ time: setup.pausedClockAt - 60_000 });
    await page.clock.pauseAt(setup.pausedClockAt);
  }
  await page.addInitScript({
    content: `${await fakeHostScript()}
(() => {
  const setup = ${JSON.stringify({ host: setup.host ?? {}, generated: setup.generated, storage: setup.storage ?? {} })};
  if (!sessionStorage.getItem("__seeded")) {
    for (const [key, value] of Object.entries(setup.storage)) localStorage.setItem(key, value);
    sessionStorage.setItem("__seeded", "1");
  }
  const library = setup.generated ? PelloraFake.generateLibrary(setup.generated) : setup.host.library;
  window.__fakeHost = PelloraFake.installFakeHost({ ...setup.host, library: library ?? [] });
})();`,
  });
  await page.goto(harness.url);
  return { context, page, consoleLines };
}

export function screenshotPath(name: string): string {
  mkdirSync(screenshotDir, { recursive: true });
  return join(screenshotDir, `${name}.png`);
}

/** Starts one harness for the test file and closes it afterwards. */
export function useHarness(): () => Harness {
  let harness: Harness | undefined;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => {
    await harness?.close();
  });
  return () => harness!;
}

/** The calls the page made to the fake host so far. */
export function hostCalls(page: Page): Promise<{ cmd: string; args: Record<string, unknown>; at: number }[]> {
  return page.evaluate(() => (window as any).__fakeHost.calls);
}

export async function callsOf(page: Page, cmd: string) {
  return (await hostCalls(page)).filter((call) => call.cmd === cmd);
}

/** Dialogs the fake host is holding open, oldest first. */
export function openDialogs(page: Page): Promise<{ cmd: string; args: Record<string, unknown> }[]> {
  return page.evaluate(() => (window as any).__fakeHost.dialogs);
}

export function answerDialog(page: Page, value: unknown): Promise<void> {
  return page.evaluate((answer) => (window as any).__fakeHost.answerDialog(answer), value);
}

export function emitHostEvent(page: Page, event: string, payload: unknown = null): Promise<void> {
  return page.evaluate(([name, data]) => (window as any).__fakeHost.emit(name, data), [event, payload] as const);
}

export function setHostOption(page: Page, key: string, value: unknown): Promise<void> {
  return page.evaluate(([name, option]) => {
    (window as any).__fakeHost.options[name as string] = option;
  }, [key, value] as const);
}

export function checkbox(page: Page, id: string) {
  return page.locator(`[data-node-id="${id}"] input[type=checkbox]`);
}

export async function boxState(page: Page, id: string): Promise<"included" | "partial" | "excluded"> {
  return checkbox(page, id).evaluate((box: HTMLInputElement) =>
    box.indeterminate ? "partial" : box.checked ? "included" : "excluded",
  );
}

/**
 * Whether a toast is still shown (not yet dismissed): a dismissed toast plays its exit
 * animation (real time, not the fake clock) to opacity 0 before it is removed.
 */
export async function toastShown(page: Page, text: string): Promise<boolean> {
  const toasts = page.getByRole("status").filter({ hasText: text });
  await page.waitForTimeout(700);
  return toasts.evaluateAll((messages) =>
    messages.some((message) => getComputedStyle(message.parentElement!).opacity !== "0"),
  );
}

/** The error colour of the address and folder cards. */
export const ERROR_COLOUR = "oklch(63.7% .237 25.331)";

/** An element's text colour and `colour` as the browser computes both: equal when the element is drawn in it. */
export function textColours(locator: Locator, colour: string): Promise<string[]> {
  return locator.evaluate((element, css) => {
    const probe = document.createElement("span");
    probe.style.color = css;
    document.body.append(probe);
    const colours = [getComputedStyle(element).color, getComputedStyle(probe).color];
    probe.remove();
    return colours;
  }, colour);
}
