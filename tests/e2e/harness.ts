// Shared set-up of the browser tests and the bench: the built page served on 127.0.0.1,
// Debian's Chromium driven by playwright-core, and the fake host injected before load.
import { build } from "esbuild";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { preview, type PreviewServer } from "vite";
import type { FakeHostOptions } from "../../src/host/fake/fakeHost";

export const repoRoot = join(dirname(fileURLToPath(import.meta.url)), "../..");
export const screenshotDir = join(repoRoot, "test-results/screenshots");

const CHROMIUM_ARGS = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

let fakeHostBundle: Promise<string> | undefined;

/** The fake host as one script that defines window.PelloraFake. */
function fakeHostScript(): Promise<string> {
  fakeHostBundle ??= build({
    entryPoints: [join(repoRoot, "tests/e2e/fakeHostEntry.ts")],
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
    root: repoRoot,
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
    await page.clock.install({ time: setup.pausedClockAt });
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

/** The calls the page made to the fake host so far. */
export function hostCalls(page: Page): Promise<{ cmd: string; args: Record<string, unknown>; at: number }[]> {
  return page.evaluate(() => (window as any).__fakeHost.calls);
}
