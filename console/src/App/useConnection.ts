import { useEffect, useState } from "react";
import { getHostname, getIpAddress } from "../host/commands";
import { getErrorMessage } from "./getErrorMessage";

export type Address = { value: string } | { error: string };

/** Asks once per page load for the host name, then for the LAN address. */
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
  return { hostname, address };
}
