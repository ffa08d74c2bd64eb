import type { HostMessage, HostPort, Request } from "./protocol";

type Pending = { resolve: (value: unknown) => void; reject: (error: unknown) => void };

let nextId = 1;
const pending = new Map<number, Pending>();
const eventHandlers = new Map<string, Set<(payload: unknown) => void>>();
const channelHandlers = new Map<number, (message: unknown) => void>();

function receive(raw: HostMessage | string): void {
  const message: HostMessage = typeof raw === "string" ? JSON.parse(raw) : raw;
  switch (message.kind) {
    case "result": {
      const call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      if (message.ok) call.resolve(message.value);
      else call.reject(message.error);
      return;
    }
    case "event":
      eventHandlers.get(message.event)?.forEach((handler) => handler(message.payload));
      return;
    case "channel":
      channelHandlers.get(message.channel)?.(message.message);
      return;
  }
}

// Defined as the module loads, so it exists before the page's first call.
window.__PELLORA__ = { receive };

function hostPort(): HostPort | undefined {
  return window.pelloraHost;
}

/** Calls a host command; settles with its value or rejects with its failure value. */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const port = hostPort();
  if (!port) return Promise.reject("the desktop host is not available");
  const request: Request = { id: nextId++, cmd, args };
  return new Promise<T>((resolve, reject) => {
    pending.set(request.id, { resolve: resolve as (value: unknown) => void, reject });
    try {
      port.postMessage(JSON.stringify(request));
    } catch (error) {
      pending.delete(request.id);
      reject(error);
    }
  });
}

/** Subscribes to a host event; resolves to the function that ends the subscription. */
export async function listen(event: string, handler: (payload: unknown) => void): Promise<() => Promise<void>> {
  let handlers = eventHandlers.get(event);
  const first = !handlers;
  if (!handlers) {
    handlers = new Set();
    eventHandlers.set(event, handlers);
  }
  handlers.add(handler);
  if (first) {
    try {
      await invoke("event.listen", { event });
    } catch (error) {
      eventHandlers.delete(event);
      throw error;
    }
  }
  return async () => {
    handlers.delete(handler);
    if (handlers.size > 0 || eventHandlers.get(event) !== handlers) return;
    eventHandlers.delete(event);
    await invoke("event.unlisten", { event });
  };
}

/** A numbered stream of messages from the host, e.g. download progress. */
export function openChannel(handler: (message: unknown) => void): { id: number; close(): void } {
  const id = nextId++;
  channelHandlers.set(id, handler);
  return { id, close: () => channelHandlers.delete(id) };
}
