/** The folder's own name; a drive root such as C:\ has none, so it shows whole. */
export function folderDisplayName(path: string): string {
  const segments = path.split(/[/\\]/);
  return segments[segments.length - 1] || path;
}
