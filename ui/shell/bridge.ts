// The one place that knows how a command reaches the native side. Everything
// else in the page calls invoke() and sees either the command's JSON result
// or the exact error text the native handler produced.

export type BridgeAnswer = { ok: unknown } | { err: string };
export type Transport = (cmd: string, args: Record<string, unknown>) => Promise<BridgeAnswer>;

interface NativeMessage {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
  token: string;
}

declare global {
  interface Window {
    // Injected by the browser-test harness before the page's scripts run.
    __penmarTransport?: Transport;
    // Called by the native side with the answer to a posted message.
    __penmarResolve?: (id: number, answer: BridgeAnswer) => void;
    // Called by the native side with every event it sends the page.
    __penmarEvent?: (event: string, payload: unknown) => void;
    // Called by the native side with each message on a channel a call passed.
    __penmarChannel?: (channel: number, message: unknown) => void;
    // Awaited by the native side, for a bounded time, before the window closes.
    __penmarBeforeClose?: () => Promise<void>;
    // The per-run token the native side injects at document start; it drops
    // any message that does not carry it, and its message handler is named
    // after it.
    __penmarToken?: string;
    webkit?: { messageHandlers?: Record<string, { postMessage(message: NativeMessage): void } | undefined> };
  }
}

// --- Native web view transport -------------------------------------------
// Each call posts one message and waits for the native side to call
// window.__penmarResolve with the same id. Answers arrive in completion
// order, not call order, so they are matched by id.

const waitingForNative = new Map<number, (answer: BridgeAnswer) => void>();
let nextMessageId = 1;

function resolveFromNative(id: number, answer: BridgeAnswer): void {
  const resolve = waitingForNative.get(id);
  if (!resolve) return;
  waitingForNative.delete(id);
  resolve(answer);
}

// The native side's handler is named after the run's token, so a frame
// inside the page, which cannot read the token, cannot post to it at all.
const nativeTransport: Transport = (cmd, args) => {
  const token = window.__penmarToken ?? '';
  const handler = window.webkit?.messageHandlers?.[`penmar-${token}`];
  if (!handler) return Promise.reject(new Error('No native bridge'));

  window.__penmarResolve = resolveFromNative;
  const id = nextMessageId++;
  return new Promise<BridgeAnswer>((resolve, reject) => {
    waitingForNative.set(id, resolve);
    try {
      handler.postMessage({ id, cmd, args, token });
    } catch (error) {
      waitingForNative.delete(id);
      reject(error);
    }
  });
};

// --- Choosing a transport --------------------------------------------------

let chosenTransport: Transport | null = null;

// Replaces how calls travel; null goes back to the default. The default is
// looked up on every call because the harness may inject its transport at
// any time before the first one.
export function setTransport(transport: Transport | null): void {
  chosenTransport = transport;
}

function currentTransport(): Transport {
  return chosenTransport ?? window.__penmarTransport ?? nativeTransport;
}

function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

// Half of a surrogate pair on its own is valid in a script's string but not in
// JSON text or UTF-8, so the native side cannot read a call that holds one.
// Text parsed from an AI answer may ("\ud83d"); each such half becomes U+FFFD.
// The engine's own check answers at once for a whole chapter, where a search
// for lone halves took tens of milliseconds on every save.
function wellFormedText(text: string): string {
  return text.isWellFormed() ? text : text.toWellFormed();
}

function isPlainRecord(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object') return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

// The value with every text (keys included) well-formed. Lists and plain
// records are copied only where something inside them changed, so a large
// chapter is not copied on every save.
function wellFormed(value: unknown): unknown {
  if (typeof value === 'string') return wellFormedText(value);
  if (Array.isArray(value)) {
    const items = value.map(wellFormed);
    return items.some((item, index) => item !== value[index]) ? items : value;
  }
  if (!isPlainRecord(value)) return value;
  let changed = false;
  const entries = Object.entries(value).map(([key, item]) => {
    const entry: [string, unknown] = [wellFormedText(key), wellFormed(item)];
    if (entry[0] !== key || entry[1] !== item) changed = true;
    return entry;
  });
  return changed ? Object.fromEntries(entries) : value;
}

export async function invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  let answer: BridgeAnswer;
  try {
    answer = await currentTransport()(cmd, wellFormed(args) as Record<string, unknown>);
  } catch (reason) {
    throw errorText(reason);
  }
  if (answer && typeof answer === 'object') {
    if ('err' in answer) throw errorText(answer.err);
    if ('ok' in answer) return answer.ok;
  }
  throw `Malformed answer to ${cmd}`;
}

// --- Events from the native side ---------------------------------------------
// The native side calls one entry, window.__penmarEvent(event, payload), with
// the payload already parsed; listeners subscribe here by event name.

export type EventHandler = (payload: unknown) => void;

const eventHandlers = new Map<string, Set<EventHandler>>();

function deliverEvent(event: string, payload: unknown): void {
  for (const handler of [...(eventHandlers.get(event) ?? [])]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`A listener of ${event} failed`, error);
    }
  }
}

// Returns the function that stops listening.
export function listen(event: string, handler: EventHandler): () => void {
  let handlers = eventHandlers.get(event);
  if (!handlers) eventHandlers.set(event, (handlers = new Set()));
  handlers.add(handler);
  return () => {
    handlers.delete(handler);
  };
}

window.__penmarEvent = deliverEvent;

// --- Channels ----------------------------------------------------------------
// A facility call that reports while it runs (the update download) is given a
// channel's id among its arguments; the native side calls
// window.__penmarChannel(id, message) for each message, in order, and always
// before the call's own answer.

const channels = new Map<number, (message: unknown) => void>();
let nextChannelId = 1;

export class Channel<T = unknown> {
  readonly id = nextChannelId++;

  constructor(onmessage: (message: T) => void = () => {}) {
    channels.set(this.id, (message) => onmessage(message as T));
  }

  // Further messages on this channel are dropped.
  close(): void {
    channels.delete(this.id);
  }
}

window.__penmarChannel = (id, message) => {
  const deliver = channels.get(id);
  if (!deliver) return;
  try {
    deliver(message);
  } catch (error) {
    console.error(`A message handler of channel ${id} failed`, error);
  }
};

// --- Work to finish before the window closes -----------------------------------
// When the writer closes the window the native side waits, for a bounded
// time, until every registered task (such as a pending autosave) has settled.

export type BeforeCloseTask = () => Promise<unknown> | unknown;

const beforeCloseTasks = new Set<BeforeCloseTask>();

// Returns the function that removes the task again.
export function onBeforeClose(task: BeforeCloseTask): () => void {
  beforeCloseTasks.add(task);
  return () => {
    beforeCloseTasks.delete(task);
  };
}

window.__penmarBeforeClose = async () => {
  await Promise.allSettled([...beforeCloseTasks].map(async (task) => task()));
};
