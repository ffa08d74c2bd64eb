import type { Address } from "./address";

export const LAN_ADDRESS_CHANGED = "lan-address-changed";

/**
 * The address card's new content from the host's `lan-address-changed` payload:
 * `{address}` when the computer has a private LAN address again, `{error}` with the
 * text to show when it has none. Anything else is not understood and changes nothing.
 */
export function addressFromChange(payload: unknown): Address | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const { address, error } = payload as { address?: unknown; error?: unknown };
  if (typeof address === "string") return { value: address };
  if (typeof error === "string") return { error };
  return undefined;
}
