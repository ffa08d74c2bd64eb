/** The endings of the files the phone may sync, by kind, as the page names them to the user. */
const SYNCABLE_FILE_TYPES = {
  audio: [".flac", ".m4a", ".mp3", ".ogg", ".opus", ".wav"],
  "cover images": [".jpg", ".jpeg", ".png", ".webp"],
  lyrics: [".lrc"],
} as const;

export const SYNCABLE_ENDINGS: ReadonlySet<string> = new Set(Object.values(SYNCABLE_FILE_TYPES).flat());

/** "audio (.flac, .m4a, …), cover images (.jpg, …) and lyrics (.lrc)" */
export function syncableTypesText(): string {
  const kinds = Object.entries(SYNCABLE_FILE_TYPES).map(([kind, endings]) => `${kind} (${endings.join(", ")})`);
  return `${kinds.slice(0, -1).join(", ")} and ${kinds[kinds.length - 1]}`;
}
