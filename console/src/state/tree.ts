import { fileName, type Listing } from "./listing";
import { SYNCABLE_ENDINGS } from "./fileTypes";
import { isFolder, type FileEntityNode, type FolderNode } from "./types";

/**
 * Whether one path segment names a file (by its ending alone). Every ending is a single
 * dot and letters, so "ends with one of them" is "the text from the last dot is one of them".
 */
export function pathIsFile(segment: string): boolean {
  const dot = segment.lastIndexOf(".");
  return dot >= 0 && SYNCABLE_ENDINGS.has(segment.slice(dot).toLowerCase());
}

function isIndexName(name: string): boolean {
  return /^(?:0|[1-9]\d{0,9})$/.test(name) && Number(name) < 4294967295;
}

/**
 * Where the files of one listed folder go: below the root as they stand, or into a top-level
 * folder, built lazily, that counts each of them `weight` times (once, and once more for every
 * file-like segment that keeps it current).
 */
type Placement = { segments: string[]; weight: number; top?: Folder };

/** What a top-level folder needs to place its files once something looks inside it. */
type Source = { listing: Listing; placements: Placement[] };

/**
 * A folder whose children may be built when first read. The whole list is walked once up
 * front for the size and time of the root and of every top-level folder; the levels below a
 * top-level folder are built only when something looks inside it (usually: the user expands it).
 */
class Folder implements FolderNode {
  size = 0;
  modified = 0;
  private built: Map<string, FileEntityNode> | null;
  /** Files (listing indexes) below this top-level folder not yet placed, in list order; already counted here. */
  private pending: number[] = [];
  private source: Source | null = null;

  constructor(readonly id: string, readonly name: string, lazy: boolean) {
    this.built = lazy ? null : new Map();
  }

  get children(): Map<string, FileEntityNode> {
    if (!this.built) {
      this.built = new Map();
      for (const index of this.pending) this.place(index, this.source!);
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

  count(size: number, modified: number, weight: number): void {
    this.size += size * weight;
    if (modified > this.modified) this.modified = modified;
  }

  /** Keeps an already counted file for later, or places it now when the children exist. */
  defer(index: number, source: Source): void {
    if (this.built) return this.place(index, source);
    this.source = source;
    this.pending.push(index);
  }

  private place(index: number, { listing, placements }: Source): void {
    const segments = placements[listing.folder[index]].segments.slice(1);
    segments.push(fileName(listing, index));
    placeSegments(this, segments, listing.size[index], listing.last_modified[index], true);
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
function placeSegments(start: Folder, segments: string[], size: number, modified: number, startCounted: boolean): void {
  let current = start;
  segments.forEach((segment, index) => {
    if (index > 0 && !(startCounted && current === start)) current.count(size, modified, 1);
    const id = current.id + segment;
    if (pathIsFile(segment)) {
      current.children.set(segment, { id, name: segment, size, modified });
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

/** Where a listed folder's files go: weight 0 for below the root as they stand. */
function placementOf(folder: string): Placement {
  const segments = folder === "" ? [] : folder.slice(0, -1).split("/");
  if (segments.length === 0 || pathIsFile(segments[0])) return { segments, weight: 0 };
  let weight = 1;
  while (weight < segments.length && pathIsFile(segments[weight])) weight++;
  return { segments, weight };
}

/** The top-level folder of a placement, made as its first file is met so that children keep list order. */
function topFolder(root: Folder, placement: Placement): Folder {
  const name = placement.segments[0];
  let top = root.children.get(name) as Folder | undefined;
  if (!top) {
    top = new Folder(name + "/", name, true);
    root.children.set(name, top);
  }
  return (placement.top = top);
}

/** Builds the library tree; every folder carries the total size and latest time below it. */
export function buildTree(listing: Listing | undefined): FolderNode {
  const root = new Folder("", "root", false);
  if (listing) {
    const source: Source = { listing, placements: listing.folders.map(placementOf) };
    const { folder, size, last_modified: modified } = listing;
    for (let index = 0; index < folder.length; index++) {
      root.count(size[index], modified[index], 1);
      const placement = source.placements[folder[index]];
      if (placement.weight > 0) {
        const top = placement.top ?? topFolder(root, placement);
        top.count(size[index], modified[index], placement.weight);
        top.defer(index, source);
      } else {
        placeSegments(root, [...placement.segments, fileName(listing, index)], size[index], modified[index], false);
      }
    }
  }
  putIndexNamesFirst(root, false);
  for (const child of root.children.values()) {
    if (child instanceof Folder && child.isBuilt) putIndexNamesFirst(child, true);
  }
  return root;
}
