import { ChartPie, CloudDownload, FolderOpen } from "lucide-react";
import { usableLocale } from "../activity/usableLocale";
import { formatSize } from "../state/formatSize";
import { folderDisplayName } from "./folderDisplayName";
import { onlineOnlyNote } from "./onlineOnlyNote";
import { StatCard } from "./StatCard";

type Props = { path: string; folderMissing: boolean; syncableSize: number; onlineOnly: number; onChange: () => void };

export function StorageSection({ path, folderMissing, syncableSize, onlineOnly, onChange }: Props) {
  const cloudNote = onlineOnlyNote(onlineOnly, usableLocale(navigator.language));
  return (
    <section className="pl-section">
      <h2 className="pl-eyebrow tracking-[0.32em]">Storage</h2>
      <p className="pl-section-text">Choose the folder Pellora should index and sync.</p>
      <div className="pl-cards">
        <StatCard
          icon={<FolderOpen size={18} />}
          iconClassName={folderMissing ? "pl-icon-circle-error" : ""}
          label="Source Directory"
          value={folderMissing ? "Folder not found" : path ? folderDisplayName(path) : "Not selected"}
          valueClassName={folderMissing ? "pl-card-value-error" : ""}
          detail={path || undefined}
          action={
            <button type="button" className="pl-change" onClick={onChange}>
              Change
            </button>
          }
        />
        <StatCard icon={<ChartPie size={18} />} label="Total Size" value={formatSize(syncableSize, 2)} />
      </div>
      {cloudNote && (
        <p className="pl-section-text pl-cloud-note mt-1" role="note" aria-label="Online-only files">
          <CloudDownload size={14} aria-hidden="true" className="pl-cloud-note-icon" />
          <span>{cloudNote}</span>
        </p>
      )}
    </section>
  );
}
