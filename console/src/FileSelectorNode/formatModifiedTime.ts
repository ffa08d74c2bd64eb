/** The date of a millisecond time in the local time zone, as YYYY-MM-DD. */
export function formatModifiedTime(milliseconds: number): string {
  const date = new Date(milliseconds);
  const year = String(date.getFullYear()).padStart(4, "0");
  const month = String(date.getMonth() + 1).padStart(2, "0");
  const day = String(date.getDate()).padStart(2, "0");
  return `${year}-${month}-${day}`;
}
