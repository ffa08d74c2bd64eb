import { describe, expect, it } from "vitest";
import { networkCheckFrom, networkWarning, sharingStatusFrom, type NetworkCheck } from "./sharingHealth";

describe("sharingStatusFrom", () => {
  it.each([
    [{ running: true }, { running: true }],
    [{ running: false, error: "Could not start local sharing on 192.168.1.20:41324" }, { running: false, error: "Could not start local sharing on 192.168.1.20:41324" }],
    [{ running: false }, undefined],
    [{ running: false, error: 10048 }, undefined],
    [{ running: "true" }, undefined],
    [null, undefined],
  ])("%j -> %j", (payload, expected) => expect(sharingStatusFrom(payload)).toEqual(expected));
});

const PUBLIC_REPAIR =
  "Windows treats this network as Public and keeps other devices out. If it is your home or office network, open the network settings and set its network profile type to Private.";
const RULE_REPAIR =
  'The Windows Defender Firewall rule "pellora-sync.exe" blocks Pellora Sync. Open Windows Defender Firewall with Advanced Security, select Inbound Rules, and disable or delete that rule.';

const payload = (fields: Record<string, unknown> = {}) => ({
  address: "192.168.1.20", network: "private", firewall: "allowed", rule: null, repairs: [], settings: null, ...fields,
});

describe("networkCheckFrom", () => {
  it("reads what the page uses of the host's payload", () => {
    expect(networkCheckFrom(payload({
      network: "public", firewall: "blocked-by-rule", rule: "pellora-sync.exe", repairs: [PUBLIC_REPAIR, RULE_REPAIR], settings: "ms-settings:network-status",
    }))).toEqual({
      address: "192.168.1.20", network: "public", firewall: "blocked-by-rule", repairs: [PUBLIC_REPAIR, RULE_REPAIR], settings: "ms-settings:network-status",
    });
  });

  it.each([
    ["an unknown category", { network: "home" }],
    ["an unknown verdict", { firewall: "maybe" }],
    ["no address", { address: undefined }],
    ["repairs that are not texts", { repairs: [1] }],
    ["repairs that are one text", { repairs: PUBLIC_REPAIR }],
    ["a settings page that is no text", { settings: true }],
  ])("refuses %s", (_, fields) => expect(networkCheckFrom(payload(fields))).toBeUndefined());

  it("refuses what is no object", () => expect(networkCheckFrom("public")).toBeUndefined());
});

describe("networkWarning", () => {
  const check = (fields: Partial<NetworkCheck>): NetworkCheck => ({ ...(payload() as NetworkCheck), ...fields });
  it.each<[string, Partial<NetworkCheck>, boolean]>([
    ["a private network the firewall lets in", {}, false],
    ["a domain network, the firewall's verdict unknown", { network: "domain", firewall: "unknown" }, false],
    ["an unknown category the firewall lets in", { network: "unknown" }, false],
    ["a Public network", { network: "public", repairs: [PUBLIC_REPAIR] }, true],
    ["a block rule", { firewall: "blocked-by-rule", repairs: [RULE_REPAIR] }, true],
    ["all incoming connections blocked", { firewall: "blocks-all", repairs: ["…"] }, true],
    ["no rule that lets it in", { firewall: "not-allowed", repairs: ["…"] }, true],
  ])("%s: warns %s", (_, fields, warns) => {
    expect(networkWarning(check(fields), "192.168.1.20") !== undefined).toBe(warns);
  });

  it("gives the repairs as they are and the settings page", () => {
    const publicAndBlocked = check({ network: "public", firewall: "blocked-by-rule", repairs: [PUBLIC_REPAIR, RULE_REPAIR], settings: "ms-settings:network-status" });
    expect(networkWarning(publicAndBlocked, "192.168.1.20")).toEqual({ repairs: [PUBLIC_REPAIR, RULE_REPAIR], settings: "ms-settings:network-status" });
  });

  it.each([
    ["another address than the one shown", "192.168.1.21"],
    ["no address shown", undefined],
  ])("says nothing for a check of %s", (_, shown) => {
    expect(networkWarning(check({ network: "public", repairs: [PUBLIC_REPAIR] }), shown)).toBeUndefined();
  });

  it("says nothing before any check", () => expect(networkWarning(undefined, "192.168.1.20")).toBeUndefined());
});
