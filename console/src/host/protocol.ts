// The wire format between the page and the desktop host. The fake host speaks it too,
// so this file is the one place that defines it.

export type Request = { id: number; cmd: string; args: Record<string, unknown> };

export type HostMessage =
  | { kind: "result"; id: number; ok: true; value: unknown }
  | { kind: "result"; id: number; ok: false; error: unknown }
  | { kind: "event"; event: string; payload: unknown }
  | { kind: "channel"; channel: number; message: unknown };

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** What the host installs for the page to post to (wxWebView's script message handler). */
export type HostPort = { postMessage(text: string): void };

/** What the page installs for the host to call. */
export type PageReceiver = { receive(message: HostMessage | string): void };

declare global {
  interface Window {
    pelloraHost?: HostPort;
    __PELLORA__?: PageReceiver;
  }
}
