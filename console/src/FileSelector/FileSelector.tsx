import { useVirtualizer } from "@tanstack/react-virtual";
import { useMemo, useRef, useState } from "react";
import { PresetSelector } from "../components/PresetSelector";
import { ShowFilterGroup } from "../components/ShowFilterGroup";
import { SortMenu } from "../components/SortMenu";
import { FileSelectorNode } from "../FileSelectorNode/FileSelectorNode";
import { shownState } from "../state/selection";
import { flattenRows, visibleTopLevelNodes } from "../state/visibleNodes";
import type { PageState } from "../state/usePageState";
import type { FileFilter } from "../state/types";

const ROW_HEIGHT = 32;
const SPACE_BELOW_LAST_ROW = 64;

/** Toolbar and tree. Only the rows in view are drawn, so a library of any size stays quick. */
export function FileSelector({ page }: { page: PageState }) {
  const [filter, setFilter] = useState<FileFilter>({ term: "", show: "all" });
  const scroller = useRef<HTMLDivElement>(null);

  // The show filter "all" ignores the selection, so toggles need not sort the rows again.
  const selectionShown = filter.show === "all" ? null : page.selection;
  const topLevel = useMemo(
    () => visibleTopLevelNodes(page.tree, page.fileSort, filter, selectionShown ?? []),
    [page.tree, page.fileSort, filter, selectionShown],
  );
  const rows = useMemo(() => flattenRows(topLevel, page.expanded), [topLevel, page.expanded]);
  const expanded = useMemo(() => new Set(page.expanded), [page.expanded]);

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
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex flex-wrap items-center gap-2 px-6 pb-3">
        <span className="text-[11px] font-semibold uppercase tracking-wider text-[var(--pl-muted)]">Preset:</span>
        <PresetSelector presets={page.presets} onChange={page.setPresets} />
        <input
          className="pl-field w-52 px-2.5 text-sm"
          placeholder="Filter files..."
          value={filter.term}
          onChange={(event) => setFilter({ ...filter, term: event.target.value })}
        />
        <SortMenu sort={page.fileSort} onChange={page.setFileSort} />
        <ShowFilterGroup show={filter.show} onChange={(show) => setFilter({ ...filter, show })} />
        <button
          type="button"
          className="pl-field pl-sort-button px-2.5 text-sm"
          title="Clear Selection"
          onClick={() => page.setSelection([])}
        >
          Clear
        </button>
      </div>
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
                  state={shownState(page.selection, row.node.id)}
                  expanded={expanded.has(row.node.id)}
                  onToggle={page.toggleNode}
                  onToggleExpanded={page.toggleExpanded}
                />
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
