import { useListingProgress } from "../App/useListingProgress";
import { FirstRunState } from "../components/FirstRunState";
import { NoSyncableFiles } from "../components/NoSyncableFiles";
import type { Listing } from "../state/listing";
import type { LibraryBody } from "../state/pageState";
import { FileSelector, type FileSelectorProps } from "./FileSelector";

type Props = {
  body: LibraryBody;
  files: Listing | undefined;
  syncableCount: number;
  onPickFolder: () => void;
  browser: Omit<FileSelectorProps, "placeholder">;
};

function Indexing({ found }: { found: number | undefined }) {
  return (
    <div className="pl-body flex flex-1 flex-col items-center justify-center gap-3 text-[var(--pl-muted)]">
      <span className="loading loading-spinner loading-md" />
      <span className="text-sm">Indexing your library...</span>
      {found !== undefined && (
        <span className="text-xs tabular-nums" data-testid="listing-found">
          {found.toLocaleString()} {found === 1 ? "file" : "files"} found so far
        </span>
      )}
    </div>
  );
}

function placeholder(body: LibraryBody, onPickFolder: () => void) {
  if (body === "first-run") return <FirstRunState onPickFolder={onPickFolder} />;
  if (body === "no-syncable-files") return <NoSyncableFiles />;
  return undefined;
}

export function FileLibraryPanel({ body, files, syncableCount, onPickFolder, browser }: Props) {
  const found = useListingProgress(files);
  return (
    <main className="pl-library pl-body flex min-w-0 flex-1 flex-col">
      <header className="pl-library-header flex items-center justify-between gap-4">
        <h1 className="pl-display text-2xl font-semibold tracking-tight">Library Content</h1>
        <span className="pl-pill px-3 py-1 text-xs font-semibold" data-testid="file-count">
          {syncableCount.toLocaleString()} files
        </span>
      </header>
      {body === "indexing" ? (
        <Indexing found={found} />
      ) : (
        <FileSelector {...browser} placeholder={placeholder(body, onPickFolder)} />
      )}
    </main>
  );
}
