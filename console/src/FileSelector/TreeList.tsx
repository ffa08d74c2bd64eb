import { useVirtualizer } from "@tanstack/react-virtual";
import { useMemo, useRef } from "react";
import { FileSelectorNode } from "../FileSelectorNode/FileSelectorNode";
import { shownState } from "../state/selection";
import type { TreeRow } from "../state/visibleNodes";

const ROW_HEIGHT = 32;
const SPACE_BELOW_LAST_ROW = 64;

type Props = {
  rows: TreeRow[];
  selection: string[];
  expanded: string[];
  onToggle: (id: string) => void;
  onToggleExpanded: (id: string) => void;
};

/** The tree's rows. Only the rows in view are drawn, so a library of any size stays quick. */
export function TreeList({ rows, selection, expanded, onToggle, onToggleExpanded }: Props) {
  const scroller = useRef<HTMLDivElement>(null);
  const expandedSet = useMemo(() => new Set(expanded), [expanded]);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    paddingEnd: SPACE_BELOW_LAST_ROW,
    overscan: 12,
    // The list fills the panel below the toolbar. Starting from the window's height, the first
    // render already makes every row in view and the measured height only trims a few; from
    // zero, a second render would make most of them, with a second style and layout pass.
    initialRect: { width: 0, height: window.innerHeight },
    getItemKey: (index) => rows[index].node.id,
  });

  return (
    <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto overflow-x-hidden px-4" role="tree" data-testid="tree">
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const row = rows[item.index];
          return (
            <div
              key={item.key}
              role="treeitem"
              aria-level={row.depth + 1}
              className="absolute left-0 top-0 w-full"
              style={{ height: ROW_HEIGHT, transform: `translateY(${item.start}px)` }}
            >
              <FileSelectorNode
                node={row.node}
                depth={row.depth}
                state={shownState(selection, row.node.id)}
                expanded={expandedSet.has(row.node.id)}
                onToggle={onToggle}
                onToggleExpanded={onToggleExpanded}
              />
            </div>
          );
        })}
      </div>
    </div>
  );
}
