export const LISTING_PROGRESS = "listing-progress";

/** Files found so far by a running listing, from the host's `listing-progress` payload. */
export function foundFrom(payload: unknown): number | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const { found } = payload as { found?: unknown };
  return typeof found === "number" && Number.isInteger(found) && found >= 0 ? found : undefined;
}
