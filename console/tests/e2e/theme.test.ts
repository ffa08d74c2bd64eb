import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { openPage, screenshotPath, useHarness } from "./harness";
import type { ListedFile } from "../../src/state/types";

const harness = useHarness();
const LIGHT_CANVAS = "oklch(0.97 0.01 95)";
const DARK_CANVAS = "oklch(0.16 0.02 230)";

const canvas = (page: Page) =>
  page.getByTestId("page-root").evaluate((root) => getComputedStyle(root).backgroundColor);
const ink = (page: Page) => page.getByTestId("page-root").evaluate((root) => getComputedStyle(root).color);

describe("theme modes", () => {
  test.each([
    ["system", "light", "", LIGHT_CANVAS],
    ["system", "dark", "", DARK_CANVAS],
    ["light", "dark", "theme-light", LIGHT_CANVAS],
    ["dark", "light", "theme-dark", DARK_CANVAS],
    ["sepia", "dark", "", DARK_CANVAS],
  ] as const)("stored %s on a %s system: class %j, canvas %s", async (stored, scheme, themeClass, expected) => {
    const { page, context } = await openPage(harness(), { storage: { "pl-theme": stored }, colorScheme: scheme });
    expect(await canvas(page)).toBe(expected);
    const classes = (await page.getByTestId("page-root").getAttribute("class"))!.split(" ");
    expect(classes.filter((c) => c.startsWith("theme-"))).toEqual(themeClass ? [themeClass] : []);
    expect(await page.evaluate(() => localStorage.getItem("pl-theme"))).toBe(stored === "sepia" ? "system" : stored);
    await context.close();
  });

  test("system mode follows a change of the system preference at once; fixed modes do not", async () => {
    const { page, context } = await openPage(harness(), { colorScheme: "light" });
    expect(await ink(page)).toBe("oklch(0.2 0.03 230)");
    await page.emulateMedia({ colorScheme: "dark" });
    expect(await canvas(page)).toBe(DARK_CANVAS);
    expect(await ink(page)).toBe("oklch(0.92 0.02 230)");
    await page.getByRole("button", { name: "Light", exact: true }).click();
    expect(await page.getByRole("button", { name: "Light", exact: true }).getAttribute("aria-pressed")).toBe("true");
    expect(await page.getByRole("button", { name: "System", exact: true }).getAttribute("aria-pressed")).toBe("false");
    expect(await canvas(page)).toBe(LIGHT_CANVAS);
    expect(await page.evaluate(() => localStorage.getItem("pl-theme"))).toBe("light");
    await page.emulateMedia({ colorScheme: "light" });
    await page.getByRole("button", { name: "Dark", exact: true }).click();
    expect(await canvas(page)).toBe(DARK_CANVAS);
    await context.close();
  });

  test("checkboxes keep the kit's light look in dark mode", async () => {
    const library: ListedFile[] = [{ path: "A/a.mp3", size: 1, last_modified: 0 }];
    const boxColours = async (theme: string) => {
      const { page, context } = await openPage(harness(), {
        host: { library },
        storage: { path: '"/m"', "pl-theme": theme },
      });
      await page.waitForSelector('[data-node-id="A/"] input', { timeout: 10_000 });
      const colours = await page.locator('[data-node-id="A/"] input').evaluate((box) => {
        const css = getComputedStyle(box);
        return [css.backgroundColor, css.borderColor, css.color];
      });
      await context.close();
      return colours;
    };
    expect(await boxColours("dark")).toEqual(await boxColours("light"));
  });
});

describe("motion", () => {
  test.each([
    ["reduce", "none"],
    ["no-preference", "pl-rise"],
  ] as const)("with reduced motion %s the header animation is %s", async (reducedMotion, animation) => {
    const { page, context } = await openPage(harness(), { reducedMotion });
    const header = page.locator(".pl-side-header");
    const card = page.locator(".pl-next");
    expect(await header.evaluate((el) => getComputedStyle(el).animationName)).toBe(animation);
    expect(await card.evaluate((el) => getComputedStyle(el).animationName)).toBe(animation);
    if (reducedMotion === "reduce") {
      expect(await header.evaluate((el) => getComputedStyle(el).opacity)).toBe("1");
      expect(await card.evaluate((el) => getComputedStyle(el).transform)).toBe("none");
    } else {
      expect(await header.evaluate((el) => getComputedStyle(el).animationDuration)).toBe("0.7s");
      expect(await card.evaluate((el) => [getComputedStyle(el).animationDuration, getComputedStyle(el).animationDelay]))
        .toEqual(["0.8s", "0.15s"]);
    }
    await context.close();
  });
});

describe("screenshots", () => {
  test.each([["light"], ["dark"]] as const)("%s mode", async (scheme) => {
    const { page, context } = await openPage(harness(), {
      colorScheme: scheme,
      reducedMotion: "reduce",
      generated: { artists: 40, albums: 3, tracks: 4 },
      storage: {
        path: '"/home/ana/Music"',
        "expanded-nodes": '["Artist 0002/","Artist 0002/Album 1/"]',
        presets: JSON.stringify({
          presets: [{ name: "Default", selectedNodes: ["Artist 0002/Album 1/", "Artist 0003/"] }, { name: "Car", selectedNodes: [] }],
          currentPresetName: "Default",
        }),
      },
    });
    await page.waitForSelector('[data-node-id="Artist 0002/Album 1/"]', { timeout: 10_000 });
    await page.setViewportSize({ width: 1280, height: 960 });
    await page.waitForTimeout(300);
    await page.screenshot({ path: screenshotPath(`console-${scheme}`) });
    await page.getByRole("button", { name: "Default", exact: true }).first().focus();
    await page.getByRole("button", { name: "Delete Car preset" }).click();
    await page.waitForTimeout(300);
    await page.screenshot({ path: screenshotPath(`delete-dialog-${scheme}`) });
    await context.close();
  });

  test.each([["light"], ["dark"]] as const)("%s mode before a folder is chosen, address unavailable", async (scheme) => {
    const { page, context } = await openPage(harness(), {
      colorScheme: scheme,
      reducedMotion: "reduce",
      host: { failures: { get_ip_address: "Private LAN sharing is unavailable. Connect to Wi-Fi or Ethernet on your local network." } },
    });
    await page.setViewportSize({ width: 1280, height: 960 });
    await page.waitForSelector("text=Private LAN unavailable");
    await page.screenshot({ path: screenshotPath(`first-start-${scheme}`) });
    await context.close();
  });
});
