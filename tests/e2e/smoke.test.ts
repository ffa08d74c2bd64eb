import { afterAll, beforeAll, expect, test } from "vitest";
import { openPage, startHarness, type Harness } from "./harness";

let harness: Harness;
beforeAll(async () => { harness = await startHarness(); });
afterAll(async () => { await harness?.close(); });

test("the built page talks to the host through the bridge", async () => {
  const { page, context } = await openPage(harness, { host: { hostname: "den-pc", ipAddress: "192.168.7.9" } });
  await expect.poll(() => page.getByText("den-pc").count()).toBe(1);
  await expect.poll(() => page.getByText("192.168.7.9").count()).toBe(1);
  await context.close();
});
