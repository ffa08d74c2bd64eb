import { useLayoutEffect, useRef } from "react";
import type { SetInclusionState } from "../state/types";

type Props = { state: SetInclusionState; label: string; onToggle: () => void };

/** A kit checkbox that also shows "partial" as indeterminate; the label toggles too. */
export function TriStateCheckbox({ state, label, onToggle }: Props) {
  const box = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    if (box.current) box.current.indeterminate = state === "partial";
  }, [state]);
  return (
    <label className="flex min-w-0 flex-1 cursor-pointer items-center gap-2">
      <input
        ref={box}
        type="checkbox"
        className="checkbox checkbox-primary size-4 shrink-0 rounded-[0.25rem]"
        checked={state === "included"}
        onChange={onToggle}
      />
      <span className="truncate" title={label}>
        {label}
      </span>
    </label>
  );
}
