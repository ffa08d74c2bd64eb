const STEPS: [Intl.RelativeTimeFormatUnit, number][] = [
  ["second", 60],
  ["minute", 60],
  ["hour", 24],
  ["day", Number.POSITIVE_INFINITY],
];

/** How long ago `then` was at `now`, in the user's words ("2 minutes ago", "yesterday"). */
export function relativeTime(then: number, now: number, locale: string | undefined): string {
  const format = new Intl.RelativeTimeFormat(locale, { numeric: "auto" });
  // At least a second: "now" would read oddly after "Last sync".
  let amount = Math.max(1, Math.floor((now - then) / 1000));
  for (const [unit, perNext] of STEPS) {
    if (amount < perNext) return format.format(-amount, unit);
    amount = Math.floor(amount / perNext);
  }
  return format.format(-amount, "day");
}
