import { ActivitySection } from "../components/ActivitySection";
import { ConnectionSection } from "../components/ConnectionSection";
import { NextStepCard } from "../components/NextStepCard";
import { SidePanelHeader } from "../components/SidePanelHeader";
import { StorageSection } from "../components/StorageSection";
import type { NetworkWarning, SharingStatus } from "../state/sharingHealth";
import type { ThemeMode } from "../state/types";
import type { Address } from "./address";
import { nextStep } from "./nextStep";
import { useSharingActivity } from "./useSharingActivity";
import { useSourceFolderHealth } from "./useSourceFolderHealth";

type Props = {
  themeMode: ThemeMode;
  onThemeMode: (mode: ThemeMode) => void;
  hostname?: string;
  address?: Address;
  sharing: SharingStatus;
  warning?: NetworkWarning;
  path: string;
  syncableSize: number;
  /** Files of the listed folder a cloud provider keeps online only. */
  onlineOnly: number;
  onPickFolder: () => void;
};

export function SidePanel({ themeMode, onThemeMode, hostname, address, sharing, warning, path, syncableSize, onlineOnly, onPickFolder }: Props) {
  const folderMissing = useSourceFolderHealth(path);
  const activity = useSharingActivity(address);
  return (
    <aside className="pl-side pl-body flex flex-col" aria-label="Server console">
      <SidePanelHeader themeMode={themeMode} onThemeMode={onThemeMode} />
      <ConnectionSection hostname={hostname} address={address} sharing={sharing} warning={warning} />
      <StorageSection
        path={path}
        folderMissing={folderMissing}
        syncableSize={syncableSize}
        onlineOnly={onlineOnly}
        onChange={onPickFolder}
      />
      <ActivitySection activity={activity} />
      <div className="mt-auto pt-2.5">
        <NextStepCard
          step={nextStep({ hasFolder: path !== "", folderMissing, devices: activity.devices })}
          onSelectFolder={onPickFolder}
        />
      </div>
    </aside>
  );
}
