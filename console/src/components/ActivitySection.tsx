import { Smartphone } from "lucide-react";
import type { ActivityView, DeviceView } from "../activity/activityView";
import { ProgressBar } from "./ProgressBar";
import { CardFact } from "./StatCard";
import { WaitingHint } from "./WaitingHint";

function DeviceCard({ device }: { device: DeviceView }) {
  return (
    <div className="pl-card pl-animate" aria-label={`Device ${device.address}`} role="group">
      <div className="flex items-center gap-3">
        <CardFact icon={<Smartphone size={18} />} label={device.status} value={device.address} detail={device.lastSync} />
        {device.speed && <span className="pl-speed">{device.speed}</span>}
      </div>
      {device.current && (
        <div className="mt-1.5">
          <div className="pl-activity-line">
            <span className="truncate" title={device.current.path}>{device.current.name}</span>
            <span className="shrink-0">{device.current.progress.text}</span>
          </div>
          <ProgressBar label={`Downloading ${device.current.name}`} progress={device.current.progress} />
          {device.current.others > 0 && (
            <div className="pl-activity-line mt-1">
              {device.current.others === 1 ? "1 more file" : `${device.current.others} more files`} in progress
            </div>
          )}
        </div>
      )}
      {device.counts && (
        <div className="mt-1.5">
          <div className="pl-activity-line">{device.counts}</div>
          {device.overall && <ProgressBar label="Sync progress" progress={device.overall} strong />}
        </div>
      )}
    </div>
  );
}

export function ActivitySection({ activity }: { activity: ActivityView }) {
  return (
    <section className="pl-section" aria-labelledby="activity-heading">
      <h2 id="activity-heading" className="pl-eyebrow tracking-[0.32em]">Activity</h2>
      {activity.waiting ? (
        <>
          <p className="pl-section-text">Waiting for your device…</p>
          {activity.showHint && <WaitingHint />}
        </>
      ) : (
        <div className="pl-cards">
          {activity.devices.map((device) => (
            <DeviceCard key={device.address} device={device} />
          ))}
        </div>
      )}
    </section>
  );
}
