// The fake host's list_files: the library of the folder last handed over, at its pace, in the
// form asked for or in the plain records a host may answer instead.
import { columnsOf } from "../../state/listing";
import type { ListedFile } from "../../state/types";

/**
 * A source folder the fake host knows: its files, how long listing them takes (0: at once) and
 * how many of them a cloud provider keeps online only, which only the columns tell.
 */
export type FakeFolder = { library: ListedFile[]; listingMs: number; onlineOnly: number };

/** "asked": columns when asked for them, else records; "records": the plain records always. */
export type ListingForm = "asked" | "records";

/**
 * The files as the host reports its pace: after half a second, at most four progress reports
 * a second, until `listingMs` have passed.
 */
function listAtPace({ library, listingMs }: FakeFolder, report: (found: number) => void): Promise<ListedFile[]> {
  if (listingMs <= 0) return Promise.resolve(library);
  return new Promise((resolve) => {
    const started = Date.now();
    const step = () => {
      const elapsed = Date.now() - started;
      if (elapsed >= listingMs) return resolve(library);
      if (elapsed >= 500) report(Math.floor((library.length * elapsed) / listingMs));
      setTimeout(step, Math.min(250, listingMs - elapsed));
    };
    setTimeout(step, Math.min(500, listingMs));
  });
}

export async function listFolder(
  folder: FakeFolder,
  args: Record<string, unknown>,
  form: ListingForm,
  report: (found: number) => void,
): Promise<unknown> {
  if (args.shape !== undefined && args.shape !== "columns") throw "unknown listing shape";
  const files = await listAtPace(folder, report);
  return form === "asked" && args.shape === "columns" ? { ...columnsOf(files), online_only: folder.onlineOnly } : files;
}
