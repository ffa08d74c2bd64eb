import { HardDrive, Smartphone } from "lucide-react";

type Props = { hasFolder: boolean; folderMissing: boolean; onSelectFolder: () => void };

export function NextStepCard({ hasFolder, folderMissing, onSelectFolder }: Props) {
  return (
    <div className="pl-next pl-animate pl-rise-card">
      <div className="flex items-start justify-between gap-3">
        <div>
          <div className="pl-eyebrow tracking-[0.3em]">Next step</div>
          <h3 className="pl-display pl-next-title mt-1">{folderMissing ? "Reconnect the drive" : "Open the mobile app"}</h3>
        </div>
        <div className="pl-next-icon">{folderMissing ? <HardDrive size={20} /> : <Smartphone size={20} />}</div>
      </div>
      <p className="pl-text mt-2 max-w-[16rem]">
        {folderMissing
          ? "The source folder is not there. Reconnect the drive that holds it, or choose another folder."
          : "Enter the hostname or IP shown above to start syncing."}
      </p>
      {(!hasFolder || folderMissing) && (
        <button type="button" className="pl-next-button mt-4" onClick={onSelectFolder}>
          {folderMissing ? "Choose another folder" : "Select a source folder"}
        </button>
      )}
    </div>
  );
}
