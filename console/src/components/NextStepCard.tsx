import { Smartphone } from "lucide-react";

export function NextStepCard({ hasFolder, onSelectFolder }: { hasFolder: boolean; onSelectFolder: () => void }) {
  return (
    <div className="pl-next pl-animate pl-rise-card">
      <div className="flex items-start justify-between gap-3">
        <div>
          <div className="pl-eyebrow tracking-[0.3em]">Next step</div>
          <h3 className="pl-display pl-next-title mt-1">Open the mobile app</h3>
        </div>
        <div className="pl-next-icon">
          <Smartphone size={20} />
        </div>
      </div>
      <p className="pl-text mt-2 max-w-[16rem]">Enter the hostname or IP shown above to start syncing.</p>
      {!hasFolder && (
        <button type="button" className="pl-next-button mt-4" onClick={onSelectFolder}>
          Select a source folder
        </button>
      )}
    </div>
  );
}
