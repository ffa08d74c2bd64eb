import { describe, expect, it } from "vitest";
import { filePath, listingOf, type Listing } from "../state/listing";
import { handOver, handOverSequence, reportingShared, type HandOverHost, type HandOverOutcome } from "./handOver";

/** Hand-overs to a host whose answers the test gives, one call at a time, in any order; `wrap` stands between. */
function scriptedHandOvers(wrap: (host: HandOverHost) => HandOverHost = (host) => host) {
  const calls: { cmd: string; answer(value?: unknown): void; fail(error: unknown): void }[] = [];
  const call = <T>(cmd: string) =>
    new Promise<T>((resolve, reject) => calls.push({ cmd, answer: (value) => resolve(value as T), fail: reject }));
  const host = wrap({ setPaths: () => call("set_paths"), listFiles: () => call<Listing>("list_files") });
  const sequence = handOverSequence();
  const start = (path: string, selectedRoots: string[] = []) => handOver({ path, selectedRoots }, host, sequence, sequence.begin());
  return { calls, sequence, start };
}

const listOf = (...paths: string[]) => listingOf(paths.map((path) => ({ path, size: 1, last_modified: 0 })));
const pathsOf = (outcome: HandOverOutcome) =>
  outcome.kind === "listed" ? Array.from({ length: outcome.listing.files.folder.length }, (_, i) => filePath(outcome.listing.files, i)) : outcome.kind;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("handOver", () => {
  it("lists the folder once the host serves it, and names the folder listed", async () => {
    const { calls, start } = scriptedHandOvers();
    const outcome = start("/a");
    calls[0].answer(null);
    await settle();
    calls[1].answer(listOf("x.mp3"));
    const result = await outcome;
    expect(calls.map((call) => call.cmd)).toEqual(["set_paths", "list_files"]);
    expect(result.kind === "listed" && result.listing.folder).toBe("/a");
    expect(pathsOf(result)).toEqual(["x.mp3"]);
  });

  it("drops the listing of a superseded hand-over that answers after the newer one", async () => {
    const { calls, start } = scriptedHandOvers();
    const older = start("/a");
    calls[0].answer(null);
    await settle();
    const newer = start("/b");
    calls[2].answer(null);
    await settle();
    calls[3].answer(listOf("b.mp3"));
    expect(pathsOf(await newer)).toEqual(["b.mp3"]);
    calls[1].answer(listOf("a.mp3"));
    expect(await older).toEqual({ kind: "superseded" });
  });

  it("drops a late listing even when the newer hand-over has not answered yet", async () => {
    const { calls, sequence, start } = scriptedHandOvers();
    const older = start("/a");
    calls[0].answer(null);
    await settle();
    sequence.begin(); // the folder changed: a new hand-over waits for its turn
    calls[1].answer(listOf("a.mp3"));
    expect(await older).toEqual({ kind: "superseded" });
  });

  it.each([
    ["set_paths", 0],
    ["list_files", 1],
  ])("drops a %s failure of a superseded hand-over and shows the newest one's", async (_, failing) => {
    const { calls, start } = scriptedHandOvers();
    const older = start("/a");
    if (failing === 1) {
      calls[0].answer(null);
      await settle();
    }
    const newer = start("/b");
    calls[failing].fail("can't list files");
    expect(await older).toEqual({ kind: "superseded" });
    calls[calls.length - 1].fail("Private LAN sharing is unavailable.");
    expect(await newer).toEqual({ kind: "failed", error: "Private LAN sharing is unavailable." });
  });

  it("asks for no listing once superseded while set_paths runs", async () => {
    const { calls, sequence, start } = scriptedHandOvers();
    const older = start("/a", ["A/"]);
    sequence.begin();
    calls[0].answer(null);
    expect(await older).toEqual({ kind: "superseded" });
    expect(calls.map((call) => call.cmd)).toEqual(["set_paths"]);
  });

  it("makes the list empty without a call when there is no folder", async () => {
    const { calls, start } = scriptedHandOvers();
    const outcome = await start("");
    expect(outcome.kind === "listed" && outcome.listing.folder).toBe("");
    expect(pathsOf(outcome)).toEqual([]);
    expect(calls).toEqual([]);
  });
});

describe("reportingShared", () => {
  it.each<[string, ("answer" | "fail")[], string, number]>([
    ["set_paths and the listing succeed", ["answer", "answer"], "listed", 1],
    ["the listing fails after set_paths", ["answer", "fail"], "failed", 1],
    ["set_paths fails", ["fail"], "failed", 0],
  ])("%s: the hand-over ends %s, sharing reported running %i time(s)", async (_, answers, kind, reports) => {
    let restarted = 0;
    const { calls, start } = scriptedHandOvers((host) => reportingShared(host, () => restarted++));
    const outcome = start("/a");
    for (const [i, answer] of answers.entries()) {
      await settle();
      if (answer === "answer") calls[i].answer(i === 0 ? null : listOf("x.mp3"));
      else calls[i].fail("Could not start local sharing on 192.168.1.20:41324");
    }
    expect((await outcome).kind).toBe(kind);
    expect(restarted).toBe(reports);
  });

  it("reports running as soon as set_paths answers, before the listing, and for a superseded hand-over too", async () => {
    let restarted = 0;
    const { calls, sequence, start } = scriptedHandOvers((host) => reportingShared(host, () => restarted++));
    const older = start("/a");
    sequence.begin();
    calls[0].answer(null);
    expect(await older).toEqual({ kind: "superseded" });
    expect(restarted).toBe(1);
    const newer = start("/b");
    calls[1].answer(null);
    await settle();
    expect([calls.map((call) => call.cmd), restarted]).toEqual([["set_paths", "set_paths", "list_files"], 2]);
    calls[2].answer(listOf("b.mp3"));
    expect(pathsOf(await newer)).toEqual(["b.mp3"]);
  });
});
