import { useEffect, useState } from "react";
import { NO_ACTIVITY, nextActivity } from "../activity/activityTracking";
import { activityView, type ActivityView } from "../activity/activityView";
import { devicesFromActivity, SHARING_ACTIVITY } from "../activity/sharingActivity";
import { usableLocale } from "../activity/usableLocale";
import { shownAddress, type Address } from "./address";
import { useHostEvent } from "./useHostEvent";

/** Relative times, stalls and the waiting hint move on without events. */
const TICK_MS = 1000;

/** What the phones are doing, from the host's activity events, as the Activity section shows it. */
export function useSharingActivity(address: Address | undefined): ActivityView {
  const [state, setState] = useState(NO_ACTIVITY);
  const [now, setNow] = useState(() => Date.now());
  const [addressShownSince, setAddressShownSince] = useState<number>();
  const addressShown = shownAddress(address);

  useHostEvent(SHARING_ACTIVITY, (payload) => {
    const devices = devicesFromActivity(payload);
    if (!devices) {
      console.warn("ignored a sharing activity event of another shape:", payload);
      return;
    }
    const at = Date.now();
    setState((current) => nextActivity(current, devices, at));
    setNow(at);
  });
  useEffect(() => {
    setAddressShownSince(addressShown === undefined ? undefined : Date.now());
  }, [addressShown]);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, []);

  return activityView(state, { now, locale: usableLocale(navigator.language), addressShownSince });
}
