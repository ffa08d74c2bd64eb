/**
 * What the Storage section says of the files a cloud provider keeps online only, or nothing when
 * there are none: each one the phone takes is downloaded to this computer's disk first.
 */
export function onlineOnlyNote(count: number, locale: string | undefined): string | undefined {
  if (count <= 0) return undefined;
  if (count === 1) return "1 file in this folder is online-only: it is downloaded from the cloud to this computer when the phone takes it.";
  return `${count.toLocaleString(locale)} files in this folder are online-only: each is downloaded from the cloud to this computer when the phone takes it.`;
}
