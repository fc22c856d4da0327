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
    // The per-run token the native side injects at document start; it drops
    // any message that does not carry it.
    __penmarToken?: string;
    webkit?: { messageHandlers?: { penmar?: { postMessage(message: NativeMessage): void } } };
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

const nativeTransport: Transport = (cmd, args) => {
  const handler = window.webkit?.messageHandlers?.penmar;
  if (!handler) return Promise.reject(new Error('No native bridge'));

  window.__penmarResolve = resolveFromNative;
  const id = nextMessageId++;
  return new Promise<BridgeAnswer>((resolve, reject) => {
    waitingForNative.set(id, resolve);
    try {
      handler.postMessage({ id, cmd, args, token: window.__penmarToken ?? '' });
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

export async function invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  let answer: BridgeAnswer;
  try {
    answer = await currentTransport()(cmd, args);
  } catch (reason) {
    throw errorText(reason);
  }
  if (answer && typeof answer === 'object') {
    if ('err' in answer) throw errorText(answer.err);
    if ('ok' in answer) return answer.ok;
  }
  throw `Malformed answer to ${cmd}`;
}
