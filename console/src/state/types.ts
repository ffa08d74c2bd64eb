/** One shareable file as the host lists it. */
export type ListedFile = {
  path: string;
  size: number;
  last_modified: number;
};

export type FileNode = {
  id: string;
  name: string;
  size: number;
  modified: number;
};

export type FolderNode = FileNode & {
  /** Keyed by child name, in the folder's child order. */
  children: Map<string, FileEntityNode>;
};

export type FileEntityNode = FileNode | FolderNode;

export type SetInclusionState = "excluded" | "included" | "partial";

export type Preset = {
  name: string;
  selectedNodes: string[];
};

export type PresetsState = {
  presets: Preset[];
  currentPresetName: string;
};

export type SortField = "name" | "size" | "date";
export type SortOrder = "asc" | "desc";
export type FileSort = { field: SortField; order: SortOrder };

export type ShowFilter = "all" | "selected" | "unselected";
export type FileFilter = { term: string; show: ShowFilter };

export type ThemeMode = "system" | "light" | "dark";

export function isFolder(node: FileEntityNode): node is FolderNode {
  return "children" in node;
}
