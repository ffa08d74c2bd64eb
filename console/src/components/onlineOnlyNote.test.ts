import { describe, expect, it } from "vitest";
import { onlineOnlyNote } from "./onlineOnlyNote";

describe("onlineOnlyNote", () => {
  it.each<[number, string | undefined]>([
    [0, undefined],
    [1, "1 file in this folder is online-only: it is downloaded from the cloud to this computer when the phone takes it."],
    [2, "2 files in this folder are online-only: each is downloaded from the cloud to this computer when the phone takes it."],
    [12_345, "12,345 files in this folder are online-only: each is downloaded from the cloud to this computer when the phone takes it."],
  ])("for %i files", (count, note) => {
    expect(onlineOnlyNote(count, "en-US")).toBe(note);
  });
});
