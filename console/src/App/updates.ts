import toast from "react-hot-toast";
import { appVersion, askUser, checkUpdate, downloadAndInstall, relaunch, showMessage } from "../host/commands";
import { getErrorMessage } from "./getErrorMessage";
import { ERROR_TOAST_MS } from "./useFolderHandOver";

const TITLE = "Pellora Sync Update";

/** Offers an available update and installs it when the user agrees; may tell that the app is current. */
export async function checkForUpdates(notifyWhenCurrent: boolean): Promise<void> {
  const update = await checkUpdate();
  if (!update) {
    if (!notifyWhenCurrent) return;
    const version = await appVersion();
    const text = [`Current version: ${version}`, `Latest version: ${version}`, "", "Pellora Sync is already up to date."];
    await showMessage(TITLE, text.join("\n"), "info");
    return;
  }
  console.log(`found update ${update.version} from ${update.date} with notes ${update.body}`);
  const lines = [`Current version: ${update.currentVersion}`, `Latest version: ${update.version}`, "", "Install this update now?"];
  if (update.body) lines.push("", update.body);
  const accepted = await askUser(TITLE, lines.join("\n"), { kind: "info", okLabel: "Install Update", cancelLabel: "Later" });
  if (!accepted) {
    console.log(`skipped update ${update.version}`);
    return;
  }
  let downloaded = 0;
  let total = 0;
  await downloadAndInstall(update.rid, (event) => {
    switch (event.event) {
      case "Started":
        total = event.data.contentLength ?? 0;
        console.log(`started downloading ${event.data.contentLength} bytes`);
        break;
      case "Progress":
        downloaded += event.data.chunkLength;
        console.log(`downloaded ${downloaded} from ${total}`);
        break;
      case "Finished":
        console.log("download finished");
        break;
    }
  });
  console.log("update installed");
  await relaunch();
}

/** The handler of the menu's update check: one at a time, failures shown in a toast. */
export function createManualUpdateCheck(): () => void {
  let inFlight = false;
  return () => {
    if (inFlight) return;
    inFlight = true;
    checkForUpdates(true)
      .catch((error) => toast.error(getErrorMessage(error), { duration: ERROR_TOAST_MS }))
      .finally(() => {
        inFlight = false;
      });
  };
}
