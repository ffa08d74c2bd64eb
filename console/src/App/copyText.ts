import toast from "react-hot-toast";

/** Puts a text on the clipboard and says so; a refused write only leaves a console warning. */
export function copyText(text: string, label: string): void {
  try {
    navigator.clipboard.writeText(text).catch((error) => console.warn("clipboard write failed:", error));
  } catch (error) {
    console.warn("clipboard write failed:", error);
  }
  toast.success(`${label} copied`, {
    icon: "📋",
    duration: 2000,
    style: { background: "#333", color: "#fff", fontSize: "14px", borderRadius: "10px" },
  });
}
