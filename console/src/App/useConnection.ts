import { useEffect, useState } from "react";
import { getHostname, getIpAddress } from "../host/commands";
import type { Address } from "./address";
import { getErrorMessage } from "./getErrorMessage";
import { LAN_ADDRESS_CHANGED, addressFromChange } from "./lanAddressChange";
import { useHostEvent } from "./useHostEvent";

/**
 * Asks once per page load for the host name, then for the LAN address; afterwards
 * the host tells when the address changes (another network), and the newest word wins.
 */
export function useConnection(): { hostname?: string; address?: Address } {
  const [hostname, setHostname] = useState<string>();
  const [address, setAddress] = useState<Address>();
  useEffect(() => {
    getHostname()
      .then((name) => {
        setHostname(name);
        return getIpAddress().then(
          (value) => setAddress({ value }),
          (error) => setAddress({ error: getErrorMessage(error) }),
        );
      })
      .catch((error) => console.error("could not get the host name:", error));
  }, []);
  useHostEvent(LAN_ADDRESS_CHANGED, (payload) => {
    const changed = addressFromChange(payload);
    if (changed) setAddress(changed);
    else console.warn("ignored a LAN address change without an address or error:", payload);
  });
  return { hostname, address };
}
