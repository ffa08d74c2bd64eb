import type { ReactNode } from "react";

type Props = {
  icon: ReactNode;
  iconClassName?: string;
  label: string;
  value: string;
  valueClassName?: string;
  detail?: string;
  action?: ReactNode;
};

/** One fact with its icon: the value and detail are cut to one line and carry their full text as a tooltip. */
export function StatCard({ icon, iconClassName = "", label, value, valueClassName = "", detail, action }: Props) {
  return (
    <div className="pl-card pl-animate flex items-center gap-3">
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
      {action}
    </div>
  );
}
