export function toggleSet(set: readonly string[], id: string): string[] {
  return set.includes(id) ? set.filter((entry) => entry !== id) : [...set, id];
}
