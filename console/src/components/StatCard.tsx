import type { ReactNode } from "react";

type FactProps = {
  icon: ReactNode;
  iconClassName?: string;
  label: string;
  value: string;
  valueClassName?: string;
  detail?: string;
  /** Show the whole second line, over several lines if need be: for a text that must be read in full. */
  detailWraps?: boolean;
};

/** An icon in its circle, a label, the value and an optional second line; value and detail are cut to one line and carry their full text as a tooltip. */
export function CardFact({ icon, iconClassName = "", label, value, valueClassName = "", detail, detailWraps = false }: FactProps) {
  return (
    <>
      <div className={`pl-icon-circle ${iconClassName}`}>{icon}</div>
      <div className="min-w-0 flex-1">
        <div className="pl-card-label">{label}</div>
        <div className={`pl-card-value truncate ${valueClassName}`} title={value}>
          {value}
        </div>
        {detail &&
          (detailWraps ? (
            <div className="pl-card-detail pl-card-detail-wraps">{detail}</div>
          ) : (
            <div className="pl-card-detail truncate" title={detail}>
              {detail}
            </div>
          ))}
      </div>
    </>
  );
}

/** One fact with its icon and an optional action at the right. */
export function StatCard({ action, ...fact }: FactProps & { action?: ReactNode }) {
  return (
    <div className="pl-card pl-animate flex items-center gap-3">
      <CardFact {...fact} />
      {action}
    </div>
  );
}
