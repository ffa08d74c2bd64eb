import type { PageActions } from "../state/usePageState";
import { NETWORK_CHECK, networkCheckFrom, SHARING_STATUS, sharingStatusFrom } from "../state/sharingHealth";
import { useHostEvent } from "./useHostEvent";

/** Feeds the host's word on sharing and on the network into the page state; a payload of another shape changes nothing. */
export function useSharingHealth({ reportSharing, reportNetworkCheck }: Pick<PageActions, "reportSharing" | "reportNetworkCheck">): void {
  useHostEvent(SHARING_STATUS, (payload) => {
    const status = sharingStatusFrom(payload);
    if (status) reportSharing(status);
    else console.warn("ignored a sharing status of another shape:", payload);
  });
  useHostEvent(NETWORK_CHECK, (payload) => {
    const check = networkCheckFrom(payload);
    if (check) reportNetworkCheck(check);
    else console.warn("ignored a network check of another shape:", payload);
  });
}
