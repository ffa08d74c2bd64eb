import { isFolder, type FileEntityNode, type FolderNode, type ListedFile } from "./types";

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
 * A folder whose children may be built when first read. The whole list is walked once up
 * front for the size and time of the root and of every top-level folder; the levels below a
 * top-level folder are built only when something looks inside it (usually: the user expands it).
 */
class Folder implements FolderNode {
  size = 0;
  modified = 0;
  private built: Map<string, FileEntityNode> | null;
  /** Files below this (top-level) folder not yet placed, in list order; already counted here. */
  private pending: ListedFile[] = [];

  constructor(readonly id: string, readonly name: string, lazy: boolean) {
    this.built = lazy ? null : new Map();
  }

  get children(): Map<string, FileEntityNode> {
    if (!this.built) {
      this.built = new Map();
      for (const file of this.pending) placeSegments(this, file.path.split("/").slice(1), file, true);
      this.pending = [];
      putIndexNamesFirst(this, true);
    }
    return this.built;
  }

  set children(children: Map<string, FileEntityNode>) {
    this.built = children;
  }

  get isBuilt(): boolean {
    return this.built !== null;
  }

  /** Keeps an already counted file for later, or places it now when the children exist. */
  defer(file: ListedFile): void {
    if (this.built) placeSegments(this, file.path.split("/").slice(1), file, true);
    else this.pending.push(file);
  }
}

/** Names that are the plain form of a whole number below 2^32 − 1 come first, ascending. */
function putIndexNamesFirst(folder: FolderNode, recursive: boolean): void {
  const indexNames = [...folder.children.keys()].filter(isIndexName);
  if (indexNames.length > 0) {
    indexNames.sort((a, b) => Number(a) - Number(b));
    const ordered = new Map<string, FileEntityNode>();
    for (const name of indexNames) ordered.set(name, folder.children.get(name)!);
    for (const [name, child] of folder.children) if (!ordered.has(name)) ordered.set(name, child);
    folder.children = ordered;
  }
  if (!recursive) return;
  for (const child of folder.children.values()) if (isFolder(child)) putIndexNamesFirst(child, true);
}

/**
 * Places the rest of a listed path below `start`: a file-like segment becomes a file in the
 * current folder (which stays current), any other segment a child folder that becomes
 * current, and every segment after the first counts the file in the folder current for it.
 * With `startCounted`, the up-front walk has already counted the file in `start`.
 */
function placeSegments(start: Folder, segments: string[], file: ListedFile, startCounted: boolean): void {
  let current = start;
  segments.forEach((segment, index) => {
    if (index > 0 && !(startCounted && current === start)) addFile(current, file);
    const id = current.id + segment;
    if (pathIsFile(segment)) {
      current.children.set(segment, { id, name: segment, size: file.size, modified: file.last_modified });
      return;
    }
    // Names that fail the file test only ever name folders, so an existing child is a folder.
    let child = current.children.get(segment) as Folder | undefined;
    if (!child) {
      child = new Folder(id + "/", segment, false);
      current.children.set(segment, child);
    }
    current = child;
  });
}

/** Whether the text of `path` from `start` up to `end` is a file-like segment, without cutting it out. */
function segmentIsFile(path: string, start: number, end: number): boolean {
  // Most folder names have no dot: a forward search (much quicker than a backward one) tells.
  const firstDot = path.indexOf(".", start);
  if (firstDot < 0 || firstDot >= end) return false;
  const dot = path.lastIndexOf(".", end - 1);
  return FILE_ENDINGS.has(path.slice(dot, end).toLowerCase());
}

/** `text.startsWith(prefix)`, compared from the end, where sibling folder names differ (a call to the built-in costs more). */
function startsWith(text: string, prefix: string): boolean {
  if (text.length < prefix.length) return false;
  for (let at = prefix.length - 1; at >= 0; at--) {
    if (text.charCodeAt(at) !== prefix.charCodeAt(at)) return false;
  }
  return true;
}

/** Builds the library tree; every folder carries the total size and latest time below it. */
export function buildTree(files: readonly ListedFile[] | undefined): FolderNode {
  const root = new Folder("", "root", false);
  // Listings come folder by folder, so the previous file's top-level folder is tried first.
  let previous: Folder | null = null;
  for (const file of files ?? []) {
    const path = file.path;
    addFile(root, file);
    let folder: Folder;
    let slash: number;
    if (previous && startsWith(path, previous.id)) {
      folder = previous;
      slash = previous.id.length - 1;
    } else {
      slash = path.indexOf("/");
      if (slash < 0 || segmentIsFile(path, 0, slash)) {
        placeSegments(root, path.split("/"), file, false);
        continue;
      }
      const first = path.slice(0, slash);
      let found = root.children.get(first) as Folder | undefined;
      if (!found) {
        found = new Folder(first + "/", first, true);
        root.children.set(first, found);
      }
      folder = previous = found;
    }
    // The folder counts the file for its next segment, and again for every segment after
    // a file-like one, since a file-like segment leaves the folder current.
    addFile(folder, file);
    for (let end = path.indexOf("/", slash + 1); end >= 0; end = path.indexOf("/", slash + 1)) {
      if (!segmentIsFile(path, slash + 1, end)) break;
      addFile(folder, file);
      slash = end;
    }
    folder.defer(file);
  }
  putIndexNamesFirst(root, false);
  for (const child of root.children.values()) {
    if (child instanceof Folder && child.isBuilt) putIndexNamesFirst(child, true);
  }
  return root;
}
