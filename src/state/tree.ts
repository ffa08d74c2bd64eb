import type { FileEntityNode, FolderNode, ListedFile } from "./types";

const FILE_ENDINGS = new Set([
  ".jpg", ".jpeg", ".webp", ".m4a", ".mp3", ".wav", ".ogg", ".opus", ".flac", ".png", ".lrc",
]);

/**
 * Whether one path segment names a file (by its ending alone). Every ending is a single
 * dot and letters, so "ends with one of them" is "the text from the last dot is one of them".
 */
export function pathIsFile(segment: string): boolean {
  const dot = segment.lastIndexOf(".");
  return dot >= 0 && FILE_ENDINGS.has(segment.slice(dot).toLowerCase());
}

function isIndexName(name: string): boolean {
  return /^(?:0|[1-9]\d{0,9})$/.test(name) && Number(name) < 4294967295;
}

function addFile(folder: FolderNode, file: ListedFile): void {
  folder.size += file.size;
  if (file.last_modified > folder.modified) folder.modified = file.last_modified;
}

/**
 * A folder whose children are built when first read. The whole list is walked once up
 * front for every folder's size and time at the top level; deeper levels are built for a
 * top-level folder only when something looks inside it (usually: the user expands it).
 */
class Folder implements FolderNode {
  size = 0;
  modified = 0;
  private built: Map<string, FileEntityNode> | null = null;
  /** Files below this folder not yet placed, in list order. */
  private pending: ListedFile[] = [];

  constructor(readonly id: string, readonly name: string) {}

  get children(): Map<string, FileEntityNode> {
    if (!this.built) {
      this.built = new Map();
      for (const file of this.pending) placeSegments(this, file.path.split("/").slice(1), file);
      this.pending = [];
      putIndexNamesFirst(this);
    }
    return this.built;
  }

  set children(children: Map<string, FileEntityNode>) {
    this.built = children;
  }

  /** Keeps a file of this top-level folder for later, or places it now when the children exist. */
  defer(file: ListedFile): void {
    if (this.built) placeSegments(this, file.path.split("/").slice(1), file);
    else this.pending.push(file);
  }
}

/** Names that are the plain form of a whole number below 2^32 − 1 come first, ascending. */
function putIndexNamesFirst(folder: FolderNode): void {
  const indexNames = [...folder.children.keys()].filter(isIndexName);
  if (indexNames.length === 0) return;
  indexNames.sort((a, b) => Number(a) - Number(b));
  const ordered = new Map<string, FileEntityNode>();
  for (const name of indexNames) ordered.set(name, folder.children.get(name)!);
  for (const [name, child] of folder.children) if (!ordered.has(name)) ordered.set(name, child);
  folder.children = ordered;
}

/**
 * Places the rest of a listed path below `start`, whose own size already counts the file:
 * a file-like segment becomes a file in the current folder (which stays current), any other
 * segment a child folder that becomes current; each further current folder counts the file.
 */
function placeSegments(start: Folder, segments: string[], file: ListedFile): void {
  let current = start;
  segments.forEach((segment, index) => {
    if (index > 0) addFile(current, file);
    const id = current.id + segment;
    if (pathIsFile(segment)) {
      current.children.set(segment, { id, name: segment, size: file.size, modified: file.last_modified });
      return;
    }
    // Names that fail the file test only ever name folders, so an existing child is a folder.
    let child = current.children.get(segment) as Folder | undefined;
    if (!child) {
      child = new Folder(id + "/", segment);
      current.children.set(segment, child);
    }
    current = child;
  });
}

/** Whether the text of `path` from `start` up to `end` is a file-like segment, without cutting it out. */
function segmentIsFile(path: string, start: number, end: number): boolean {
  const dot = path.lastIndexOf(".", end - 1);
  return dot >= start && FILE_ENDINGS.has(path.slice(dot, end).toLowerCase());
}

/** Builds the library tree; every folder carries the total size and latest time below it. */
export function buildTree(files: readonly ListedFile[] | undefined): FolderNode {
  const root = new Folder("", "root");
  root.children = new Map();
  // Listings come folder by folder, so the previous file's top-level folder is tried first.
  let previous: Folder | null = null;
  for (const file of files ?? []) {
    const path = file.path;
    addFile(root, file);
    let folder: Folder;
    let slash: number;
    if (previous && path.startsWith(previous.id)) {
      folder = previous;
      slash = previous.id.length - 1;
    } else {
      slash = path.indexOf("/");
      if (slash < 0 || segmentIsFile(path, 0, slash)) {
        placeSegments(root, path.split("/"), file);
        continue;
      }
      const first = path.slice(0, slash);
      folder = (root.children.get(first) as Folder | undefined) ?? new Folder(first + "/", first);
      if (!root.children.has(first)) root.children.set(first, folder);
      previous = folder;
    }
    addFile(folder, file);
    // A file-like second segment with more after it keeps the top-level folder current, so
    // the folder counts the file again: place such a path at once to keep the total right.
    const next = path.indexOf("/", slash + 1);
    if (next >= 0 && segmentIsFile(path, slash + 1, next)) placeSegments(folder, path.split("/").slice(1), file);
    else folder.defer(file);
  }
  putIndexNamesFirst(root);
  return root;
}
