import type { ListedFile } from "./types";

/**
 * The library as the host lists it for the page, one array per field: JSON.parse reads a
 * few long arrays much faster than 100,000 objects, and leaves far less to collect.
 * File i is `folders[folder[i]]` followed by its name.
 */
export type ListingColumns = {
  /** Each folder once, ending in "/"; "" is the shared folder itself. */
  folders: string[];
  folder: number[];
  /** The file names joined with "/", which no name holds. */
  name: string;
  size: number[];
  last_modified: number[];
  /** How many of the files a cloud provider keeps online only (Windows); absent from older hosts. */
  online_only?: number;
};

/** The columns and where each file's name starts, so names are cut out only when needed. */
export type Listing = ListingColumns & { online_only: number; nameStart: Uint32Array };

export const fileName = (listing: Listing, index: number): string =>
  listing.name.slice(listing.nameStart[index], listing.nameStart[index + 1] - 1);

export const filePath = (listing: Listing, index: number): string =>
  listing.folders[listing.folder[index]] + fileName(listing, index);

const MALFORMED = "the file listing is malformed";

/**
 * Checks that the columns agree (each file with a listed folder, a name, a size and a time)
 * and finds the names; throws on a listing that doesn't hold together. One pass over the
 * files does both, since a reply may have 100,000 of them.
 */
export function indexListing(columns: ListingColumns): Listing {
  const { folders, folder, size, last_modified, online_only = 0 } = columns;
  const count = folder.length;
  if (size.length !== count || last_modified.length !== count) throw MALFORMED;
  if (!Number.isInteger(online_only) || online_only < 0 || online_only > count) throw MALFORMED;
  const nameStart = new Uint32Array(count + 1);
  let at = 0;
  for (let index = 0; index < count; index++) {
    if (at > columns.name.length) throw MALFORMED;
    nameStart[index] = at;
    const slash = columns.name.indexOf("/", at);
    at = slash < 0 ? columns.name.length + 1 : slash + 1;
    const listed = folder[index];
    const valid = typeof listed === "number" && typeof folders[listed] === "string"
      && typeof size[index] === "number" && typeof last_modified[index] === "number";
    if (!valid) throw MALFORMED;
  }
  nameStart[count] = at;
  // Every name used, and no more: the last one ran to the end of the text.
  if (count > 0 ? at !== columns.name.length + 1 : columns.name !== "") throw MALFORMED;
  return { ...columns, online_only, nameStart };
}

/** The columns of a list of files, as the host builds them. */
export function columnsOf(files: readonly ListedFile[]): ListingColumns {
  const folders: string[] = [];
  const folderIndex = new Map<string, number>();
  const columns: ListingColumns = { folders, folder: [], name: "", size: [], last_modified: [] };
  const names: string[] = [];
  for (const file of files) {
    const cut = file.path.lastIndexOf("/") + 1;
    const folder = file.path.slice(0, cut);
    let index = folderIndex.get(folder);
    if (index === undefined) {
      index = folders.push(folder) - 1;
      folderIndex.set(folder, index);
    }
    columns.folder.push(index);
    names.push(file.path.slice(cut));
    columns.size.push(file.size);
    columns.last_modified.push(file.last_modified);
  }
  columns.name = names.join("/");
  return columns;
}

export const listingOf = (files: readonly ListedFile[]): Listing => indexListing(columnsOf(files));

/** The columns' outline; indexListing checks their entries. */
function isColumns(value: unknown): value is ListingColumns {
  if (typeof value !== "object" || value === null) return false;
  const { folders, folder, name, size, last_modified } = value as Record<string, unknown>;
  return [folders, folder, size, last_modified].every(Array.isArray) && typeof name === "string";
}

function isListedFile(value: unknown): value is ListedFile {
  if (typeof value !== "object" || value === null) return false;
  const { path, size, last_modified } = value as Record<string, unknown>;
  return typeof path === "string" && typeof size === "number" && typeof last_modified === "number";
}

/**
 * The listing from a `list_files` answer in either form a host may give: the columns the page
 * asks for, or the plain array of records (which count no online-only files). Throws the
 * malformed-listing text on anything else.
 */
export function listingFrom(answer: unknown): Listing {
  if (Array.isArray(answer)) {
    if (!answer.every(isListedFile)) throw MALFORMED;
    return listingOf(answer);
  }
  if (!isColumns(answer)) throw MALFORMED;
  return indexListing(answer);
}
