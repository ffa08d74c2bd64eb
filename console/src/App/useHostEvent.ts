import { useEffect, useRef } from "react";
import { listen } from "../host/bridge";

/**
 * Calls `handler` with the payload of every `event` the host sends while the component
 * is mounted. A failed subscription only leaves a line in the console: the page works on
 * without the event.
 */
export function useHostEvent(event: string, handler: (payload: unknown) => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    const unlisten = listen(event, (payload) => latest.current(payload));
    unlisten.catch((error) => console.error(`could not listen for ${event}:`, error));
    return () => {
      unlisten.then((stop) => stop()).catch(() => {});
    };
  }, [event]);
}
