/** What the address card shows: the private LAN address, or why there is none. */
export type Address = { value: string } | { error: string };

/** The address the card offers, if it shows one. */
export const shownAddress = (address: Address | undefined): string | undefined =>
  address !== undefined && "value" in address ? address.value : undefined;
