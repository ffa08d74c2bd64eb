import { describe, expect, it } from "vitest";
import { getErrorMessage } from "./getErrorMessage";

describe("getErrorMessage", () => {
  it.each([
    ["can't list files", "can't list files"],
    ["", ""],
    [{ message: "no route" }, "no route"],
    [new Error("boom"), "boom"],
    [{ message: 42 }, "Something went wrong"],
    [null, "Something went wrong"],
    [undefined, "Something went wrong"],
    [7, "Something went wrong"],
  ])("%j -> %j", (error, expected) => expect(getErrorMessage(error)).toBe(expected));
});
