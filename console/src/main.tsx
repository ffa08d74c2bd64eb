import { createRoot } from "react-dom/client";
import "./index.css";
import { App } from "./App/App";
import { startErrorReporting } from "./errorReporting";
import { migrateSelectedNodes, pageStorage } from "./state/storage";

async function start() {
  await startErrorReporting();
  if (import.meta.env.DEV && !window.pelloraHost) {
    const { installDevHost } = await import("./host/fake/devHost");
    installDevHost();
  }
  // The web view's own context menu has no place in the app.
  document.addEventListener("contextmenu", (event) => event.preventDefault());
  migrateSelectedNodes(pageStorage());
  createRoot(document.getElementById("root")!).render(<App />);
}

void start();
