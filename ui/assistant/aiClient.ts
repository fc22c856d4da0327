// The page's one road to the AI proxy service. Every AI feature builds an
// AiRequest and hands it to callAiProxy; the signature over the exact body is
// the request's only credential, so no feature needs a signed-in user.

import { pageSettings } from '../shell/config';

export interface AiMessage {
  role: 'system' | 'user' | 'assistant';
  content: string;
}

export type AiTask = 'chat' | 'brainstorm' | 'extract' | 'analyze_style' | 'summarize_session';

export interface AiRequest {
  messages: AiMessage[];
  stream: boolean;
  task: AiTask;
  response_format?: { type: 'json_object' };
}

export class RateLimitError extends Error {
  constructor() {
    super('rate_limited');
    this.name = 'RateLimitError';
  }
}

export const aiOverloadMessage =
  'The AI service is temporarily unavailable due to high demand. This is outside our control — please try again in a moment.';

// The body is built from fresh objects rather than serialising the caller's
// request, so the key order is always the service's and stray fields a caller
// may have attached never reach the wire. JSON.stringify writes no white
// space and leaves characters outside ASCII as they are.
export function serializeAiRequest(request: AiRequest): string {
  const body: Record<string, unknown> = {
    messages: request.messages.map((message) => ({ role: message.role, content: message.content })),
    stream: request.stream,
    task: request.task,
  };
  if (request.response_format) body.response_format = { type: 'json_object' };
  return JSON.stringify(body);
}

const utf8 = new TextEncoder();

// The key is used as its text bytes, not decoded from hexadecimal: that is
// what the service expects. Imported once and kept for the page's life.
let signingKey: Promise<CryptoKey> | null = null;

function importedSigningKey(): Promise<CryptoKey> {
  signingKey ??= crypto.subtle.importKey(
    'raw',
    utf8.encode(pageSettings.aiSigningKey),
    { name: 'HMAC', hash: 'SHA-256' },
    false,
    ['sign'],
  );
  return signingKey;
}

function lowercaseHex(bytes: ArrayBuffer): string {
  return Array.from(new Uint8Array(bytes), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

export interface SignatureHeaders {
  'X-App-Ts': string;
  'X-App-Sig': string;
}

export async function signAiRequest(body: string, timestamp: number = Date.now()): Promise<SignatureHeaders> {
  const ts = String(Math.trunc(timestamp));
  const mac = await crypto.subtle.sign('HMAC', await importedSigningKey(), utf8.encode(`${ts}:${body}`));
  return { 'X-App-Ts': ts, 'X-App-Sig': lowercaseHex(mac) };
}

// No time-out, no retry, no cancellation: a request that fails is reported
// once, and one that never answers keeps its caller waiting.
export async function callAiProxy(request: AiRequest): Promise<Response> {
  const body = serializeAiRequest(request);
  const signature = await signAiRequest(body);
  const response = await fetch(pageSettings.aiProxyUrl, {
    method: 'POST',
    headers: [
      ['Content-Type', 'application/json'],
      ['X-App-Ts', signature['X-App-Ts']],
      ['X-App-Sig', signature['X-App-Sig']],
    ],
    // The very text that was signed, sent as its UTF-8 bytes.
    body: utf8.encode(body),
    credentials: 'omit',
  });
  if (response.ok) return response;
  if (response.status === 429) throw new RateLimitError();

  let text: string;
  try {
    text = await response.text();
  } catch {
    text = response.statusText;
  }
  throw new Error(`AI Worker error ${response.status}: ${text}`);
}

// Reads a plain answer. A body that is not JSON raises the parse error; an
// answer without text where it belongs gives the caller's default.
export async function readAiReply(response: Response, fallback: string): Promise<string> {
  const data: unknown = await response.json();
  const content = (data as { choices?: Array<{ message?: { content?: unknown } | null } | null> } | null)
    ?.choices?.[0]?.message?.content;
  return typeof content === 'string' ? content : fallback;
}

function deltaText(data: string): string | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(data);
  } catch {
    return null;
  }
  const content = (parsed as { choices?: Array<{ delta?: { content?: unknown } | null } | null> } | null)
    ?.choices?.[0]?.delta?.content;
  return typeof content === 'string' && content !== '' ? content : null;
}

// The service ends every streamed answer with its "[DONE]" line, so a body
// that ends before that line was cut short. Only the line can tell: the
// window's engine reports a connection that drops between two chunks of the
// body as the body's end rather than as a read error, and such an answer
// would otherwise pass for complete.
export const brokenAnswerMessage = 'The answer from the AI service broke off before its end';

// Reads a streamed answer by hand rather than through an EventSource, which
// cannot POST a signed body. Every "data: " line is one JSON value; the text
// after the last line feed waits for the next chunk, and a last line that no
// line feed closes is never looked at.
export async function readAiStream(
  body: ReadableStream<Uint8Array>,
  onDelta: (text: string) => void,
): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder('utf-8');
  let buffer = '';
  for (;;) {
    const { done, value } = await reader.read();
    if (done) throw new Error(brokenAnswerMessage);
    buffer += decoder.decode(value, { stream: true });
    const lines = buffer.split('\n');
    buffer = lines.pop() ?? '';
    for (const line of lines) {
      if (!line.startsWith('data: ')) continue;
      const data = line.slice(6).trim();
      if (data === '[DONE]') {
        // The rest of the answer is of no interest; letting go of it frees
        // the connection instead of leaving it open until the service ends.
        reader.cancel().catch(() => {});
        return;
      }
      const text = deltaText(data);
      if (text !== null) onDelta(text);
    }
  }
}
