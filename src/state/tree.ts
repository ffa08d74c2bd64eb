import type { FolderNode, ListedFile } from "./types";

const FILE_ENDINGS = [
  ".jpg", ".jpeg", ".webp", ".m4a", ".mp3", ".wav", ".ogg", ".opus", ".flac", ".png", ".lrc",
];

/** Whether one path segment names a file (by its ending alone). */
export function pathIsFile(segment: string): boolean {
  const lower = segment.toLowerCase();
  return FILE_ENDINGS.some((ending) => lower.endsWith(ending));
}

function newFolder(id: string, name: string): FolderNode {
  // A prototype-less object: any name (even "__proto__") is a plain key, and integer-like
  // names come first in ascending order, as the browser shows them.
  return { id, name, size: 0, modified: 0, children: Object.create(null) };
}

function addToFolder(folder: FolderNode, file: ListedFile): void {
  folder.size += file.size;
  if (file.last_modified > folder.modified) folder.modified = file.last_modified;
}

/** Builds the library tree; every folder carries the total size and latest time below it. */
export function buildTree(files: readonly ListedFile[] | undefined): FolderNode {
  const root = newFolder("", "root");
  for (const file of files ?? []) {
    let current = root;
    for (const segment of file.path.split("/")) {
      const id = current === root ? segment : current.id + segment;
      addToFolder(current, file);
      if (pathIsFile(segment)) {
        current.children[segment] = { id, name: segment, size: file.size, modified: file.last_modified };
        continue;
      }
      // Only names that fail the file test reach here, so an existing child is a folder.
      let child = current.children[segment] as FolderNode | undefined;
      if (!child) {
        child = newFolder(id + "/", segment);
        current.children[segment] = child;
      }
      current = child;
    }
  }
  return root;
}
