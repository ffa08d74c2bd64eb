import { FolderOpen } from "lucide-react";

/** The library before any folder is chosen: what to do, and the button that does it. */
export function FirstRunState({ onPickFolder }: { onPickFolder: () => void }) {
  return (
    <div className="pl-empty" role="region" aria-label="No source folder yet">
      <div className="pl-icon-circle pl-empty-icon">
        <FolderOpen size={22} />
      </div>
      <h2 className="pl-display pl-empty-title">Choose your music folder</h2>
      <p className="pl-text max-w-[26rem]">
        Pellora lists the tracks, covers and lyrics below the folder you choose. Then tick what your phone should sync.
      </p>
      <button type="button" className="pl-next-button mt-4" onClick={onPickFolder}>
        Select a source folder
      </button>
    </div>
  );
}
