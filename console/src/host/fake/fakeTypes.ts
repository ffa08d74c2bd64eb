// What a test or `npm run dev` sets and reads on the fake host.
import type { ListedFile } from "../../state/types";
import type { FakeDialog } from "./fakeDialogs";
import type { FakeFolder, ListingForm } from "./fakeListing";
import type { FakeNetwork, FakeSharingDrop } from "./fakeSharing";
import type { FakeSync } from "./fakeSync";
import type { FakeUpdate } from "./fakeUpdater";

export type FakeHostOptions = {
  hostname: string;
  ipAddress: string;
  /** The files of every source folder not named in `folders`. */
  library: ListedFile[];
  /** Source folders with files and a listing pace of their own, by path. */
  folders: Record<string, Partial<FakeFolder>>;
  /** The form of the list_files answers. */
  listingForm: ListingForm;
  update: FakeUpdate | null;
  /** Commands that answer ok:false with the given text. */
  failures: Record<string, string>;
  /** Commands that never answer, as a host still busy with them. */
  hold: string[];
  /** Answer dialogs with window.prompt/alert/confirm instead of waiting for a test. */
  nativeDialogs: boolean;
  /** Hand messages over as JSON text, so the page's parsing is part of what a bench measures. */
  sendAsText: boolean;
  /** A phone that syncs the shared files once the first set_paths has shared them. */
  sync: FakeSync | null;
  /** The source folder is reported missing after every set_paths. */
  missingFolder: boolean;
  /** How long list_files takes, reporting the files found so far as it goes (0: at once). */
  listingMs: number;
  /** How many files of every source folder not named in `folders` are online only (Windows cloud files). */
  onlineOnly: number;
  /** A restart of the host's own that fails once the first set_paths has shared the folder. */
  sharingDrop: FakeSharingDrop | null;
  /** What the host's network check finds, reported after every set_paths (Windows); null: no check, as elsewhere. */
  network: FakeNetwork | null;
};

export type FakeCall = { cmd: string; args: Record<string, unknown>; at: number };

export type FakeHost = {
  options: FakeHostOptions;
  calls: FakeCall[];
  /** Dialogs waiting for an answer (scripted mode), oldest first. */
  dialogs: FakeDialog[];
  answerDialog(value: unknown): void;
  emit(event: string, payload?: unknown): void;
  /** performance.now() as each command's last answer was handed to the page (after any serialising). */
  answeredAt: Record<string, number>;
  relaunched: boolean;
};
