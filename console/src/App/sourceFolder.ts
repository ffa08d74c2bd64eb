export const SOURCE_FOLDER = "source-folder";

export type FolderReport = { path: string; found: boolean };

/** The host's `source-folder` payload, or undefined when it is not shaped as agreed. */
export function folderReportFrom(payload: unknown): FolderReport | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const { path, found } = payload as { path?: unknown; found?: unknown };
  if (typeof path !== "string" || typeof found !== "boolean") return undefined;
  return { path, found };
}

/** Whether the host last said that the page's current folder is not there; a report of an earlier folder says nothing. */
export function folderMissing(report: FolderReport | undefined, path: string): boolean {
  return report !== undefined && report.path === path && path !== "" && !report.found;
}
