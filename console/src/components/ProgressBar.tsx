import type { Progress } from "../activity/activityView";

/** A bar a screen reader announces with its label, its percentage and its text. */
export function ProgressBar({ label, progress, strong = false }: { label: string; progress: Progress; strong?: boolean }) {
  const percent = Math.round(progress.fraction * 100);
  return (
    <div
      className={`pl-progress ${strong ? "pl-progress-strong" : ""}`}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
      aria-valuetext={`${percent}%, ${progress.text}`}
    >
      <div className="pl-progress-fill" style={{ width: `${progress.fraction * 100}%` }} />
    </div>
  );
}
