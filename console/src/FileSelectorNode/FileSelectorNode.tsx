import { ChevronDown, ChevronRight } from "lucide-react";
import { memo } from "react";
import { TriStateCheckbox } from "../components/TriStateCheckbox";
import { formatSize } from "../state/formatSize";
import { isFolder, type FileEntityNode, type SetInclusionState } from "../state/types";
import { formatModifiedTime } from "./formatModifiedTime";

type Props = {
  node: FileEntityNode;
  depth: number;
  state: SetInclusionState;
  expanded: boolean;
  onToggle: (id: string) => void;
  onToggleExpanded: (id: string) => void;
};

/** One tree row: chevron, tri-state box with the name, size and date. */
export const FileSelectorNode = memo(function FileSelectorNode({
  node, depth, state, expanded, onToggle, onToggleExpanded,
}: Props) {
  const folder = isFolder(node);
  return (
    <div className="pl-row flex h-full items-center gap-1.5 pr-2" style={{ paddingLeft: `${0.25 + depth}rem` }} data-node-id={node.id}>
      {folder ? (
        <button
          type="button"
          className="flex size-5 shrink-0 items-center justify-center rounded text-[var(--pl-muted)] hover:text-[var(--pl-ink)]"
          aria-label={expanded ? `Collapse ${node.name}` : `Expand ${node.name}`}
          aria-expanded={expanded}
          onClick={() => onToggleExpanded(node.id)}
        >
          {expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        </button>
      ) : (
        <span className="size-5 shrink-0" aria-hidden="true" />
      )}
      <TriStateCheckbox state={state} label={node.name} onToggle={() => onToggle(node.id)} />
      <span className="pl-column w-24">{formatSize(node.size, 0)}</span>
      <span className="pl-column w-32">{formatModifiedTime(node.modified)}</span>
    </div>
  );
});
