import { isFolder, type FileEntityNode, type FileFilter, type FileSort, type FolderNode, type SortField } from "./types";

const localeNames = new Intl.Collator();

const COMPARE_BY: Record<SortField, (a: FileEntityNode, b: FileEntityNode) => number> = {
  name: (a, b) => localeNames.compare(a.name, b.name),
  size: (a, b) => a.size - b.size,
  date: (a, b) => a.modified - b.modified,
};

/** The top-level rows: filtered by show and term, stably sorted, reversed whole for "desc". */
export function visibleTopLevelNodes(
  root: FolderNode,
  sort: FileSort,
  filter: FileFilter,
  selection: readonly string[],
): FileEntityNode[] {
  const shown = [...root.children.values()].filter((node) => {
    if (filter.show === "selected" && !selection.includes(node.id)) return false;
    if (filter.show === "unselected" && selection.includes(node.id)) return false;
    return filter.term.length < 2 || node.name.includes(filter.term);
  });
  shown.sort(COMPARE_BY[sort.field]);
  if (sort.order === "desc") shown.reverse();
  return shown;
}

export type TreeRow = { node: FileEntityNode; depth: number };

/** The rows drawn: each top-level node, then the children of expanded folders in tree order. */
export function flattenRows(topLevel: readonly FileEntityNode[], expanded: readonly string[]): TreeRow[] {
  const open = new Set(expanded);
  const rows: TreeRow[] = [];
  const visit = (node: FileEntityNode, depth: number) => {
    rows.push({ node, depth });
    if (isFolder(node) && open.has(node.id)) {
      for (const child of node.children.values()) visit(child, depth + 1);
    }
  };
  for (const node of topLevel) visit(node, 0);
  return rows;
}
