// How fast the console page turns a 100,000-file listing into an interactive tree, and
// expands a folder of 5,000 files, in Chromium against the fake host (replies sent as
// JSON text, as the desktop host does). Run: npm run bench
import { build } from "esbuild";
import { readFileSync, rmSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, test } from "vitest";
import type { Page } from "playwright-core";
import { openPage, consoleRoot, startHarness, type Harness } from "../tests/e2e/harness";

const RUNS = Number(process.env.BENCH_RUNS) || 5;
let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

const summary = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const fmt = (v: number) => v.toFixed(1).padStart(7);
  return `median ${fmt(sorted[Math.floor(sorted.length / 2)])} ms  min ${fmt(sorted[0])} ms  max ${fmt(sorted[sorted.length - 1])} ms`;
};

/** Resolves with the time of the first frame after `selector` appeared, and of the first idle task after it. */
function watchForRows(page: Page, selector: string): Promise<{ painted: number; idle: number }> {
  return page.evaluate(
    (wanted) =>
      new Promise<{ painted: number; idle: number }>((resolve) => {
        const frame = () => {
          if (!document.querySelector(wanted)) return requestAnimationFrame(frame);
          requestAnimationFrame(() => {
            // The mark ties the page's clock to a trace's, for the CPU figure.
            const painted = performance.mark("rows-painted").startTime;
            setTimeout(() => resolve({ painted, idle: performance.now() }), 0);
          });
        };
        requestAnimationFrame(frame);
      }),
    selector,
  );
}

test("machine", () => {
  const [one, five] = loadavg();
  console.log(`\n${cpus().length} CPUs, load average ${one.toFixed(1)} (1 min) ${five.toFixed(1)} (5 min): figures are wall time and grow with load`);
});

test("100,000 files: where the time goes, stage by stage in the page", async () => {
  const stages = await build({
    stdin: {
      contents: `export { buildTree } from "./src/state/tree"; export { syncableTotals } from "./src/state/selection";
        export { columnsOf, indexListing } from "./src/state/listing";
        export { visibleTopLevelNodes, flattenRows } from "./src/state/visibleNodes"; export { generateLibrary } from "./src/host/fake/library";`,
      resolveDir: consoleRoot,
      loader: "ts",
    },
    bundle: true, format: "iife", globalName: "PageStages", write: false, target: "es2022",
  });
  const { page, context } = await openPage(harness);
  await page.addScriptTag({ content: stages.outputFiles[0].text });
  const timings = await page.evaluate((runs) => {
    const S = (window as any).PageStages;
    const library = S.generateLibrary({ artists: 2000, albums: 5, tracks: 10 });
    const reply = (value: unknown) => JSON.stringify({ kind: "result", id: 1, ok: true, value });
    const records = reply(library);
    const columns = reply(S.columnsOf(library));
    const rows: Record<string, number[]> = {
      "host script + JSON.parse, records (old)": [], "host script + JSON.parse, columns": [],
      "JSON.parse of the reply, records (old)": [], "JSON.parse of the reply, columns": [], "indexListing": [],
      "buildTree": [], "syncable files and size": [], "visible top-level nodes and rows": [],
    };
    // The desktop host hands the reply over in a script: its JSON text in a string literal
    // that the page gives to JSON.parse. The comment keeps the engine from reusing an
    // earlier run's compiled script.
    const run = (script: string) => (0, eval)(script);
    const time = (row: string, work: () => unknown) => {
      const start = performance.now();
      const result = work();
      rows[row].push(performance.now() - start);
      return result;
    };
    const recordsLiteral = JSON.stringify(records);
    const columnsLiteral = JSON.stringify(columns);
    for (let i = 0; i < runs; i++) {
      const recordsScript = `/*${i}*/ window.__reply = JSON.parse(${recordsLiteral});`;
      const columnsScript = `/*${i}*/ window.__reply = JSON.parse(${columnsLiteral});`;
      time("host script + JSON.parse, records (old)", () => run(recordsScript));
      time("host script + JSON.parse, columns", () => run(columnsScript));
      time("JSON.parse of the reply, records (old)", () => JSON.parse(records));
      const parsed = time("JSON.parse of the reply, columns", () => JSON.parse(columns).value);
      const listing = time("indexListing", () => S.indexListing(parsed));
      const tree = time("buildTree", () => S.buildTree(listing));
      time("syncable files and size", () => S.syncableTotals(listing, []));
      time("visible top-level nodes and rows", () =>
        S.flattenRows(S.visibleTopLevelNodes(tree, { field: "name", order: "asc" }, { term: "", show: "all" }, []), []));
    }
    return rows;
  }, RUNS);
  console.log(`\n100,000 files, stages in Chromium, ${RUNS} runs`);
  for (const [stage, values] of Object.entries(timings)) console.log(`  ${stage.padEnd(42)}${summary(values)}`);
  await context.close();
});

test("100,000 files: list_files reply to interactive tree", async () => {
  const painted: number[] = [];
  const idle: number[] = [];
  const toggle: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const { page, context } = await openPage(harness, {
      host: { sendAsText: true },
      generated: { artists: 2000, albums: 5, tracks: 10 },
      storage: { path: '"/bench/music"' },
    });
    const seen = await watchForRows(page, '[data-node-id="Artist 0001/"]');
    const replied = await page.evaluate(() => (window as any).__fakeHost.answeredAt.list_files as number);
    painted.push(seen.painted - replied);
    idle.push(seen.idle - replied);
    const count = await page.getByTestId("file-count").textContent();
    if (count !== "100,000 files") throw new Error(`unexpected count ${count}`);
    // A first click: toggling an artist recomputes the syncable files of the whole list.
    toggle.push(
      await page.evaluate(
        () =>
          new Promise<number>((resolve) => {
            const box = document.querySelector<HTMLInputElement>('[data-node-id="Artist 0002/"] input')!;
            const start = performance.now();
            box.click();
            const check = () => (box.checked && document.querySelector('[data-testid="file-count"]')!.textContent === "50 files"
              ? requestAnimationFrame(() => resolve(performance.now() - start))
              : requestAnimationFrame(check));
            requestAnimationFrame(check);
          }),
      ),
    );
    await context.close();
  }
  console.log(`\n100,000 files (2,000 artists x 5 albums x 10 tracks), ${RUNS} runs, target < 120 ms`);
  console.log(`  reply -> first rows painted      ${summary(painted)}`);
  console.log(`  reply -> main thread free        ${summary(idle)}`);
  console.log(`  first toggle -> repainted        ${summary(toggle)}`);
});

type TraceEvent = { name: string; ph: string; ts: number; dur?: number; tdur?: number; pid: number; tid: number; args?: { name?: string } };

/** CPU time of the page's main thread between two trace times: its outermost tasks' thread time, pro rata where one straddles an end. */
function mainThreadCpu(events: TraceEvent[], from: number, to: number): number {
  const main = events.find((event) => event.name === "thread_name" && event.args?.name === "CrRendererMain")!;
  const tasks = events
    .filter((event) => event.pid === main.pid && event.tid === main.tid && event.ph === "X" && event.dur && event.tdur !== undefined)
    .sort((a, b) => a.ts - b.ts);
  let cpu = 0;
  let outerEnd = -Infinity;
  for (const task of tasks) {
    if (task.ts < outerEnd) continue;
    outerEnd = task.ts + task.dur!;
    const overlap = Math.min(to, outerEnd) - Math.max(from, task.ts);
    if (overlap > 0) cpu += (task.tdur! * overlap) / task.dur!;
  }
  return cpu / 1000;
}

test("100,000 files: main-thread CPU time from the reply to rows painted (less swayed by load than wall time)", async () => {
  const cpu: number[] = [];
  const traceFile = join(tmpdir(), `page-tree-${process.pid}.trace.json`);
  for (let run = 0; run < RUNS; run++) {
    const { page, context } = await openPage(harness, {
      host: { sendAsText: true },
      generated: { artists: 2000, albums: 5, tracks: 10 },
      storage: { path: '"/bench/music"' },
    });
    await harness.browser.startTracing(page, { path: traceFile, categories: ["toplevel", "blink.user_timing"] });
    const seen = await watchForRows(page, '[data-node-id="Artist 0001/"]');
    const replied = await page.evaluate(() => (window as any).__fakeHost.answeredAt.list_files as number);
    await harness.browser.stopTracing();
    await context.close();
    const events = (JSON.parse(readFileSync(traceFile, "utf8")) as { traceEvents: TraceEvent[] }).traceEvents;
    const mark = events.find((event) => event.name === "rows-painted");
    if (!mark) throw new Error("no rows-painted mark in the trace");
    const pageToTrace = (ms: number) => mark.ts + (ms - seen.painted) * 1000;
    cpu.push(mainThreadCpu(events, pageToTrace(replied), mark.ts));
  }
  rmSync(traceFile, { force: true });
  console.log(`\n100,000 files, ${RUNS} traced runs (tracing adds a little)`);
  console.log(`  reply -> rows painted, main-thread CPU ${summary(cpu)}`);
});

test("expanding a folder of 5,000 files", async () => {
  const times: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const { page, context } = await openPage(harness, {
      host: { sendAsText: true },
      generated: { artists: 1, albums: 1, tracks: 5000 },
      storage: { path: '"/bench/music"', "expanded-nodes": '["Artist 0001/"]' },
    });
    await page.waitForSelector('[data-node-id="Artist 0001/Album 1/"]', { timeout: 20_000 });
    times.push(
      await page.evaluate(
        () =>
          new Promise<number>((resolve) => {
            const chevron = document.querySelector<HTMLButtonElement>('[data-node-id="Artist 0001/Album 1/"] button')!;
            const start = performance.now();
            chevron.click();
            const frame = () => {
              if (!document.querySelector('[data-node-id="Artist 0001/Album 1/01 Track 1.flac"]')) return requestAnimationFrame(frame);
              requestAnimationFrame(() => resolve(performance.now() - start));
            };
            requestAnimationFrame(frame);
          }),
      ),
    );
    await context.close();
  }
  console.log(`\nexpanding a folder with 5,000 children, ${RUNS} runs, target < 100 ms`);
  console.log(`  click -> children painted        ${summary(times)}`);
});
