import { Copy } from "lucide-react";
import { copyText } from "../App/copyText";

export function CopyButton({ text, label }: { text: string; label: string }) {
  const title = `Copy ${label}`;
  return (
    <button type="button" className="pl-copy" title={title} aria-label={title} onClick={() => copyText(text, label)}>
      <Copy size={14} />
    </button>
  );
}
