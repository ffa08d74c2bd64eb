const UNITS = ["B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"];

/**
 * Decimal size text, halves rounded up. Integer arithmetic keeps the rounding exact
 * (1005 bytes is 1.01 kB, not the 1 kB that binary floating point gives).
 */
export function formatSize(bytes: number, decimals: number): string {
  const count = BigInt(Math.max(0, Math.trunc(bytes)));
  if (count === 0n) return "0 B";
  let unit = 0;
  while (unit < UNITS.length - 1 && count >= 1000n ** BigInt(unit + 1)) unit++;
  const places = unit === 0 ? 0 : decimals;
  const scale = 10n ** BigInt(places);
  const divisor = 1000n ** BigInt(unit);
  let scaled = (count * scale) / divisor;
  if (2n * ((count * scale) % divisor) >= divisor) scaled++;
  if (scaled === 1000n * scale && unit < UNITS.length - 1) {
    unit++;
    scaled = scale;
  }
  const whole = scaled / scale;
  const fraction = (scaled % scale).toString().padStart(places, "0").replace(/0+$/, "");
  return `${whole}${fraction ? "." + fraction : ""} ${UNITS[unit]}`;
}
