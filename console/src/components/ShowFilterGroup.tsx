import type { ShowFilter } from "../state/types";

const CHOICES: { show: ShowFilter; label: string }[] = [
  { show: "all", label: "All" },
  { show: "selected", label: "Selected" },
  { show: "unselected", label: "Unselected" },
];

export function ShowFilterGroup({ show, onChange }: { show: ShowFilter; onChange: (show: ShowFilter) => void }) {
  return (
    <div className="pl-field pl-show flex h-8 items-center gap-0.5 p-0.5 text-xs font-medium" role="group" aria-label="Show">
      {CHOICES.map((choice) => (
        <button
          key={choice.show}
          type="button"
          className="h-full rounded-[0.375rem] px-2"
          aria-pressed={choice.show === show}
          onClick={() => onChange(choice.show)}
        >
          {choice.label}
        </button>
      ))}
    </div>
  );
}
