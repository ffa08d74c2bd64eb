import { syncableTypesText } from "../state/fileTypes";

/** The line in place of the tree when the folder holds nothing the phone could sync. */
export function NoSyncableFiles() {
  return (
    <div className="pl-empty" role="note" aria-label="No syncable files">
      <p className="pl-text max-w-[30rem]">
        No syncable files in this folder. Pellora shares {syncableTypesText()}.
      </p>
    </div>
  );
}
