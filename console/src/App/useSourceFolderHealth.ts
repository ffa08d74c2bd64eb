import { useState } from "react";
import { folderMissing, folderReportFrom, SOURCE_FOLDER, type FolderReport } from "./sourceFolder";
import { useHostEvent } from "./useHostEvent";

/** Whether the host says the current source folder is missing (an unplugged drive, a renamed folder). */
export function useSourceFolderHealth(path: string): boolean {
  const [report, setReport] = useState<FolderReport>();
  useHostEvent(SOURCE_FOLDER, (payload) => {
    const next = folderReportFrom(payload);
    if (next) setReport(next);
    else console.warn("ignored a source folder report of another shape:", payload);
  });
  return folderMissing(report, path);
}
