import type { FileSort, SortField } from "./types";

/** The field in force flips its order; another field starts ascending. */
export function applyNewSortField(sort: FileSort, field: SortField): FileSort {
  if (sort.field === field) return { field, order: sort.order === "asc" ? "desc" : "asc" };
  return { field, order: "asc" };
}
