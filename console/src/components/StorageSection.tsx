import { ChartPie, FolderOpen } from "lucide-react";
import { formatSize } from "../state/formatSize";
import { folderDisplayName } from "./folderDisplayName";
import { StatCard } from "./StatCard";

type Props = { path: string; folderMissing: boolean; syncableSize: number; onChange: () => void };

export function StorageSection({ path, folderMissing, syncableSize, onChange }: Props) {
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
    </section>
  );
}
