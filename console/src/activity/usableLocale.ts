/**
 * The user's language tag when the Intl formats accept it, else undefined (their own default).
 * A web view started under the POSIX locale reports "C", which every Intl format refuses with a
 * RangeError that would take the whole page down.
 */
export function usableLocale(tag: string | undefined): string | undefined {
  if (!tag) return undefined;
  try {
    return Intl.getCanonicalLocales(tag)[0];
  } catch {
    return undefined;
  }
}
