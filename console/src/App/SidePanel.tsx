import { ActivitySection } from "../components/ActivitySection";
import { ConnectionSection } from "../components/ConnectionSection";
import { NextStepCard } from "../components/NextStepCard";
import { StorageSection } from "../components/StorageSection";
import { ThemeModeToggle } from "../components/ThemeModeToggle";
import type { ThemeMode } from "../state/types";
import { nextStep } from "./nextStep";
import type { Address } from "./useConnection";
import { useSharingActivity } from "./useSharingActivity";
import { useSourceFolderHealth } from "./useSourceFolderHealth";

type Props = {
  themeMode: ThemeMode;
  onThemeMode: (mode: ThemeMode) => void;
  hostname?: string;
  address?: Address;
  path: string;
  syncableSize: number;
  onPickFolder: () => void;
};

export function SidePanel({ themeMode, onThemeMode, hostname, address, path, syncableSize, onPickFolder }: Props) {
  const folderMissing = useSourceFolderHealth(path);
  const activity = useSharingActivity(address);
  return (
    <aside className="pl-side pl-body flex flex-col">
      <div className="pl-side-header pl-animate pl-rise-header">
        <div className="flex items-start justify-between gap-3">
          <div>
            <div className="pl-eyebrow tracking-[0.28em]">Server Console</div>
            <h1 className="pl-display mt-1 text-[1.75rem] font-semibold leading-tight tracking-tight">Pellora</h1>
            <div className="pl-text">Wireless Sync Server</div>
          </div>
          <ThemeModeToggle mode={themeMode} onChange={onThemeMode} />
        </div>
        <p className="pl-text mt-3 max-w-[20rem]">
          Use the hostname or IP below on your device to connect, then point the app at the folder you want to keep in
          sync.
        </p>
      </div>
      <ConnectionSection hostname={hostname} address={address} />
      <StorageSection path={path} folderMissing={folderMissing} syncableSize={syncableSize} onChange={onPickFolder} />
      <ActivitySection activity={activity} />
      <div className="mt-auto pt-6">
        <NextStepCard
          step={nextStep({ hasFolder: path !== "", folderMissing, devices: activity.devices })}
          onSelectFolder={onPickFolder}
        />
      </div>
    </aside>
  );
}
