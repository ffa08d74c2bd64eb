import { ArrowDownAZ, ArrowUpAZ } from "lucide-react";
import { useState } from "react";
import type { FileSort, SortField } from "../state/types";

const FIELDS: { field: SortField; label: string }[] = [
  { field: "name", label: "Name" },
  { field: "size", label: "Size" },
  { field: "date", label: "Date" },
];

function OrderIcon({ sort }: { sort: FileSort }) {
  return sort.order === "asc" ? (
    <ArrowDownAZ size={14} aria-label="ascending" />
  ) : (
    <ArrowUpAZ size={14} aria-label="descending" />
  );
}

export function SortMenu({ sort, onChoose }: { sort: FileSort; onChoose: (field: SortField) => void }) {
  const [open, setOpen] = useState(false);
  const current = FIELDS.find((entry) => entry.field === sort.field)!;
  return (
    <div className="relative">
      <button
        type="button"
        className="pl-field pl-sort-button flex items-center gap-1.5 px-2.5 text-sm"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {current.label}
        <OrderIcon sort={sort} />
      </button>
      {open && (
        <ul role="menu" className="pl-menu absolute left-0 z-30 mt-1 w-40 p-1 text-sm">
          {FIELDS.map((entry) => (
            <li key={entry.field}>
              <button
                type="button"
                role="menuitem"
                className="pl-menu-item flex w-full items-center justify-between px-2 py-1.5 text-left"
                onClick={() => {
                  onChoose(entry.field);
                  setOpen(false);
                }}
              >
                {entry.label}
                {entry.field === sort.field && <OrderIcon sort={sort} />}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
