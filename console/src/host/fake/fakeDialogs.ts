// The fake host's dialogs: answered by the browser's own prompt/confirm/alert for `npm run dev`,
// or held until a test answers them.

export type FakeDialog = { cmd: string; args: Record<string, unknown> };

export type FakeDialogs = {
  open(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Dialogs waiting for an answer (scripted mode), oldest first. */
  readonly waiting: FakeDialog[];
  answerOldest(value: unknown): void;
};

function nativeAnswer(cmd: string, args: Record<string, unknown>): unknown {
  if (cmd === "dialog.open") return window.prompt("Folder to share", "/home/user/Music") || null;
  if (cmd === "dialog.ask") return window.confirm(`${args.title}\n\n${args.message}`);
  window.alert(`${args.title}\n\n${args.message}`);
  return null;
}

export function fakeDialogs(native: boolean): FakeDialogs {
  const waiting: { dialog: FakeDialog; settle: (value: unknown) => void }[] = [];
  return {
    open(cmd, args) {
      if (native) return Promise.resolve(nativeAnswer(cmd, args));
      return new Promise((settle) => waiting.push({ dialog: { cmd, args }, settle }));
    },
    get waiting() {
      return waiting.map((entry) => entry.dialog);
    },
    answerOldest(value) {
      waiting.shift()?.settle(value);
    },
  };
}
