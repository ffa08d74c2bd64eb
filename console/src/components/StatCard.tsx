import type { ReactNode } from "react";

type FactProps = {
  icon: ReactNode;
  iconClassName?: string;
  label: string;
  value: string;
  valueClassName?: string;
  detail?: string;
};

/** An icon in its circle, a label, the value and an optional second line; value and detail are cut to one line and carry their full text as a tooltip. */
export function CardFact({ icon, iconClassName = "", label, value, valueClassName = "", detail }: FactProps) {
  return (
    <>
      <div className={`pl-icon-circle ${iconClassName}`}>{icon}</div>
      <div className="min-w-0 flex-1">
        <div className="pl-card-label">{label}</div>
        <div className={`pl-card-value truncate ${valueClassName}`} title={value}>
          {value}
        </div>
        {detail && (
          <div className="pl-card-detail truncate" title={detail}>
            {detail}
          </div>
        )}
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
