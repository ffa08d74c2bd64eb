import { useEffect, useState } from "react";
import type { Listing } from "../state/listing";
import { foundFrom, LISTING_PROGRESS } from "./listingProgress";
import { useHostEvent } from "./useHostEvent";

/** Files found so far by the listing in progress; undefined before the host reports any and once the reply is in. */
export function useListingProgress(files: Listing | undefined): number | undefined {
  const [found, setFound] = useState<number>();
  useHostEvent(LISTING_PROGRESS, (payload) => {
    const count = foundFrom(payload);
    if (count !== undefined) setFound(count);
    else console.warn("ignored a listing progress report of another shape:", payload);
  });
  useEffect(() => setFound(undefined), [files]);
  return found;
}
