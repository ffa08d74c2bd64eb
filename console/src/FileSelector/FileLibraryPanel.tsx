import { useListingProgress } from "../App/useListingProgress";
import type { PageState } from "../state/usePageState";
import { FileSelector } from "./FileSelector";

export function FileLibraryPanel({ page }: { page: PageState }) {
  const found = useListingProgress(page.files);
  return (
    <main className="pl-library pl-body flex min-w-0 flex-1 flex-col">
      <header className="pl-library-header flex items-center justify-between gap-4">
        <h1 className="pl-display text-2xl font-semibold tracking-tight">Library Content</h1>
        <span className="pl-pill px-3 py-1 text-xs font-semibold" data-testid="file-count">
          {page.syncableCount.toLocaleString()} files
        </span>
      </header>
      {page.files === undefined ? (
        <div className="pl-body flex flex-1 flex-col items-center justify-center gap-3 text-[var(--pl-muted)]">
          <span className="loading loading-spinner loading-md" />
          <span className="text-sm">Indexing your library...</span>
          {found !== undefined && (
            <span className="text-xs tabular-nums" data-testid="listing-found">
              {found.toLocaleString()} {found === 1 ? "file" : "files"} found so far
            </span>
          )}
        </div>
      ) : (
        <FileSelector page={page} />
      )}
    </main>
  );
}
