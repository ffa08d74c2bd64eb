import { useMemo, useState, type ReactNode } from "react";
import { PresetSelector } from "../components/PresetSelector";
import { ShowFilterGroup } from "../components/ShowFilterGroup";
import { SortMenu } from "../components/SortMenu";
import { flattenRows, visibleTopLevelNodes } from "../state/visibleNodes";
import type { PageActions } from "../state/usePageState";
import type { FileFilter, FileSort, FolderNode, PresetsState } from "../state/types";
import { TreeList } from "./TreeList";

export type FileSelectorProps = {
  tree: FolderNode;
  selection: string[];
  presets: PresetsState;
  fileSort: FileSort;
  expanded: string[];
  actions: Pick<PageActions, "presets" | "clearSelection" | "toggleNode" | "toggleExpanded" | "chooseSortField">;
  /** Shown in place of the tree, which then has nothing to show. */
  placeholder?: ReactNode;
};

/** Toolbar and tree. */
export function FileSelector({ tree, selection, presets, fileSort, expanded, actions, placeholder }: FileSelectorProps) {
  const [filter, setFilter] = useState<FileFilter>({ term: "", show: "all" });

  // The show filter "all" ignores the selection, so toggles need not sort the rows again.
  const selectionShown = filter.show === "all" ? null : selection;
  const topLevel = useMemo(
    () => visibleTopLevelNodes(tree, fileSort, filter, selectionShown ?? []),
    [tree, fileSort, filter, selectionShown],
  );
  const rows = useMemo(() => flattenRows(topLevel, expanded), [topLevel, expanded]);

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex flex-wrap items-center gap-2 px-6 pb-3">
        <span className="text-[11px] font-semibold uppercase tracking-wider text-[var(--pl-muted)]">Preset:</span>
        <PresetSelector presets={presets} actions={actions.presets} />
        <input
          className="pl-field w-52 px-2.5 text-sm"
          placeholder="Filter files..."
          value={filter.term}
          onChange={(event) => setFilter({ ...filter, term: event.target.value })}
        />
        <SortMenu sort={fileSort} onChoose={actions.chooseSortField} />
        <ShowFilterGroup show={filter.show} onChange={(show) => setFilter({ ...filter, show })} />
        <button
          type="button"
          className="pl-field pl-sort-button px-2.5 text-sm"
          title="Clear Selection"
          onClick={actions.clearSelection}
        >
          Clear
        </button>
      </div>
      {placeholder ?? (
        <TreeList
          rows={rows}
          selection={selection}
          expanded={expanded}
          onToggle={actions.toggleNode}
          onToggleExpanded={actions.toggleExpanded}
        />
      )}
    </div>
  );
}
