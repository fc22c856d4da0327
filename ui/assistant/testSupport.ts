// Fakes for the page's two outside roads in unit tests: the AI service
// (through fetch) and the native commands (through the bridge's transport).

import { vi } from 'vitest';

import { installRecordingBridge, type CommandHandler, type RecordedCall } from '../shell/testBridge';
import type { AiRequest } from './aiClient';

type Answer = () => Response | Promise<Response>;

export function plainReply(content: string | null): Response {
  return new Response(JSON.stringify({ choices: [{ message: { content } }] }), { status: 200 });
}

export function streamReply(pieces: string[], { fail = false } = {}): Response {
  const encoder = new TextEncoder();
  const lines = pieces.map((piece) => `data: ${JSON.stringify({ choices: [{ delta: { content: piece } }] })}\n\n`);
  let next = 0;
  return new Response(
    new ReadableStream<Uint8Array>({
      pull(controller) {
        if (next < lines.length) controller.enqueue(encoder.encode(lines[next++]));
        else if (fail) controller.error(new TypeError('network error'));
        else {
          controller.enqueue(encoder.encode('data: [DONE]\n\n'));
          controller.close();
        }
      },
    }),
    { status: 200 },
  );
}

// Every request the page sends is recorded as the parsed body; answers are
// handed out in order. A request without an answer waits forever, as one
// to a service that never answers would.
export function fakeAiService() {
  const requests: AiRequest[] = [];
  const answers: Answer[] = [];
  vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
    requests.push(JSON.parse(new TextDecoder().decode(init.body as Uint8Array)));
    const answer = answers.shift();
    if (!answer) return new Promise<Response>(() => {});
    return answer();
  });
  return {
    requests,
    answer(...next: Answer[]) {
      answers.push(...next);
    },
  };
}

// The native side as the shell's tests fake it; the calls are recorded in
// order.
export function fakeCommands(handlers: Record<string, CommandHandler>): RecordedCall[] {
  return installRecordingBridge(handlers).calls;
}
