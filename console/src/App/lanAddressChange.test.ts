import { describe, expect, it } from "vitest";
import { addressFromChange } from "./lanAddressChange";

describe("addressFromChange", () => {
  it.each([
    [{ address: "10.0.0.7" }, { value: "10.0.0.7" }],
    [{ error: "No private LAN IPv4 address is available" }, { error: "No private LAN IPv4 address is available" }],
    [{ address: 7 }, undefined],
    [{}, undefined],
    ["10.0.0.7", undefined],
    [null, undefined],
  ])("%j -> %j", (payload, expected) => expect(addressFromChange(payload)).toEqual(expected));
});
