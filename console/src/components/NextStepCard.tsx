import { Download, HardDrive, Smartphone } from "lucide-react";
import type { NextStep } from "../App/nextStep";

const ICONS: Record<NextStep["kind"], typeof Smartphone> = {
  "open-app": Smartphone,
  connected: Smartphone,
  syncing: Download,
  "reconnect-drive": HardDrive,
};

export function NextStepCard({ step, onSelectFolder }: { step: NextStep; onSelectFolder: () => void }) {
  const Icon = ICONS[step.kind];
  return (
    <div className="pl-next pl-animate pl-rise-card" role="region" aria-label="Next step">
      <div className="flex items-center justify-between gap-3">
        <div>
          <div className="pl-eyebrow tracking-[0.3em]">Next step</div>
          <h3 className="pl-display pl-next-title">{step.title}</h3>
        </div>
        <div className="pl-next-icon">
          <Icon size={20} />
        </div>
      </div>
      <p className="pl-section-text mt-1.5">{step.text}</p>
      {step.action && (
        <button type="button" className="pl-next-button mt-3" onClick={onSelectFolder}>
          {step.action}
        </button>
      )}
    </div>
  );
}
