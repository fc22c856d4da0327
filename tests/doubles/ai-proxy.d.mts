// Types of the AI proxy double for the page's TypeScript tests.

export interface PlainAnswer {
  kind: 'plain';
  body: string;
  status?: number;
}
export type StreamChunk = string | Uint8Array | { wait: Promise<unknown> };
export interface StreamAnswer {
  kind: 'stream';
  chunks: StreamChunk[];
  end: 'close' | 'cut' | 'hang';
  delayMs: number;
}
export type ScriptedAnswer = PlainAnswer | StreamAnswer;

export interface ReceivedRequest {
  task: string;
  body: {
    messages: Array<{ role: string; content: string }>;
    stream: boolean;
    task: string;
    response_format?: { type: string };
  };
  raw: string;
  headers: Record<string, string | string[] | undefined>;
}

export interface AiProxyDouble {
  url: string;
  port: number;
  requests: ReceivedRequest[];
  rejections: Array<{ status: number; reason: string }>;
  problems: string[];
  enqueue(task: string, ...answers: ScriptedAnswer[]): void;
  close(): Promise<void>;
}

export function readPageSettings(path?: string): { aiProxyUrl: string; aiSigningKey: string };
export function plainAnswer(content: string): PlainAnswer;
export function rawAnswer(body: string, status?: number): PlainAnswer;
export function statusAnswer(status: number, body?: string): PlainAnswer;
export function sseLine(content: string): string;
export const sseDone: string;
export function streamAnswer(
  chunks: StreamChunk[],
  options?: { end?: 'close' | 'cut' | 'hang'; delayMs?: number },
): StreamAnswer;
export function streamOf(pieces: string[]): StreamAnswer;
export function startAiProxyDouble(options: {
  key: string;
  port?: number;
  path?: string;
  maxAgeMs?: number;
}): Promise<AiProxyDouble>;
export function startDoubleForPage(t: { after(fn: () => unknown): void }): Promise<AiProxyDouble>;
