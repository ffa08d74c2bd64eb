import type { ListedFile } from "../../state/types";

export type LibraryShape = { artists: number; albums: number; tracks: number };

const DAY = 86_400_000;
const START = Date.UTC(2019, 0, 1);

/** A deterministic library of artists × albums × tracks, one FLAC file per track. */
export function generateLibrary({ artists, albums, tracks }: LibraryShape): ListedFile[] {
  const files: ListedFile[] = [];
  for (let a = 0; a < artists; a++) {
    const artist = `Artist ${String(a + 1).padStart(4, "0")}`;
    for (let b = 0; b < albums; b++) {
      const album = `${artist}/Album ${b + 1}`;
      for (let t = 0; t < tracks; t++) {
        const seed = a * 7919 + b * 104_729 + t * 31;
        files.push({
          path: `${album}/${String(t + 1).padStart(2, "0")} Track ${t + 1}.flac`,
          size: 3_000_000 + (seed % 40_000_000),
          last_modified: START + (seed % 1500) * DAY,
        });
      }
    }
  }
  return files;
}
