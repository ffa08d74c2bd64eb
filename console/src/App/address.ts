/** What the address card shows: the private LAN address, or why there is none. */
export type Address = { value: string } | { error: string };
