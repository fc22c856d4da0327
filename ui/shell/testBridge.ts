// Test support: a fake native side that records every call the page makes.
// Each command is answered by a handler; a handler that throws answers with
// the thrown text as the command's error, as the native side would.

import { setTransport } from './bridge';
import type { ChapterMeta, ProjectMeta } from './types';

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export function installRecordingBridge(handlers: Record<string, CommandHandler> = {}) {
  const calls: RecordedCall[] = [];
  setTransport(async (cmd, args) => {
    calls.push({ cmd, args });
    const handler = handlers[cmd];
    if (!handler) return { err: `Command ${cmd} is not answered in this test` };
    try {
      return { ok: (await handler(args)) ?? null };
    } catch (error) {
      return { err: error instanceof Error ? error.message : String(error) };
    }
  });
  return {
    calls,
    handlers,
    commands: () => calls.map((call) => call.cmd),
    callsOf: (cmd: string) => calls.filter((call) => call.cmd === cmd).map((call) => call.args),
  };
}

// A promise the test settles when it chooses, to hold an answer back.
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

export function makeChapter(id: string, order: number, extra: Partial<ChapterMeta> = {}): ChapterMeta {
  return {
    id,
    title: `Title ${id}`,
    order,
    word_count: 0,
    created_at: '1700000000',
    updated_at: '1700000000',
    ...extra,
  };
}

export function makeProject(id: string, chapters: ChapterMeta[], extra: Partial<ProjectMeta> = {}): ProjectMeta {
  return {
    id,
    title: `Project ${id}`,
    genre: 'Novel',
    created_at: '1700000000',
    updated_at: '1700000000',
    chapters,
    ...extra,
  };
}

type RejectionListener = (reason: unknown) => void;
interface NodeProcess {
  listeners(event: 'unhandledRejection'): RejectionListener[];
  on(event: 'unhandledRejection', listener: RejectionListener): void;
  removeAllListeners(event: 'unhandledRejection'): void;
}

// Some failures are meant to go unhandled: the page leaves them to the web
// view's report. A test of such a failure collects them here instead of
// letting the test runner count them as errors of its own.
export function collectUnhandledRejections() {
  const nodeProcess = (globalThis as unknown as { process: NodeProcess }).process;
  const reasons: unknown[] = [];
  const runnerListeners = nodeProcess.listeners('unhandledRejection');
  nodeProcess.removeAllListeners('unhandledRejection');
  nodeProcess.on('unhandledRejection', (reason) => reasons.push(reason));
  return {
    reasons,
    restore() {
      nodeProcess.removeAllListeners('unhandledRejection');
      for (const listener of runnerListeners) nodeProcess.on('unhandledRejection', listener);
    },
  };
}
