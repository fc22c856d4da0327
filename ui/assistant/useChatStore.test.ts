import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { setTransport } from '../shell/bridge';
import type { MemoryEntry } from './sessionMemory';
import { useChatStore } from './useChatStore';

beforeEach(() => useChatStore.setState(useChatStore.getInitialState()));
afterEach(() => setTransport(null));

const memoryOf = (project: string): MemoryEntry[] => [{ id: project, date: '2026-01-01', summary: project, tags: [] }];

// Each load answers when the test says so, in any order.
function deferredMemoryLoads() {
  const waiting = new Map<string, (text: string) => void>();
  setTransport(
    (_cmd, args) =>
      new Promise((resolve) => waiting.set(args.projectId as string, (text) => resolve({ ok: text }))),
  );
  return (project: string) => waiting.get(project)!(JSON.stringify(memoryOf(project)));
}

describe('useChatStore memory', () => {
  it('keeps the memory of the project asked for last when an earlier load answers late', async () => {
    const answer = deferredMemoryLoads();
    const first = useChatStore.getState().loadMemory('A');
    const second = useChatStore.getState().loadMemory('B');

    answer('B');
    await second;
    answer('A');
    await first;

    expect(useChatStore.getState()).toMatchObject({ memory: memoryOf('B'), memoryProjectId: 'B' });
  });

  it('drops a summary of a project that is no longer the one asked for', () => {
    void useChatStore.getState().loadMemory('B').catch(() => {});
    useChatStore.getState().setMemory('A', memoryOf('A'));
    expect(useChatStore.getState().memory).toEqual([]);
  });

  it('lets an adopted summary win over a load of the same project that was already on its way', async () => {
    const answer = deferredMemoryLoads();
    const load = useChatStore.getState().loadMemory('A');
    const summarised = [...memoryOf('new'), ...memoryOf('A')];
    useChatStore.getState().setMemory('A', summarised);

    answer('A');
    await load;

    expect(useChatStore.getState().memory).toEqual(summarised);
  });
});

describe('useChatStore messages', () => {
  it('ignores deltas of an answer whose message was cleared', () => {
    const chat = useChatStore.getState();
    chat.addUserMessage('Q');
    const id = chat.startAssistantMsg();
    chat.appendToMsg(id, 'Part');
    chat.clearChat();
    chat.appendToMsg(id, ' more');
    chat.finalizeMsg(id);
    expect(useChatStore.getState().messages).toEqual([]);
  });

  it('clears only the given messages when told which', () => {
    const chat = useChatStore.getState();
    chat.addUserMessage('old');
    const oldIds = useChatStore.getState().messages.map((message) => message.id);
    chat.addUserMessage('new');
    chat.setThinking(true);
    chat.clearChat(oldIds);
    expect(useChatStore.getState()).toMatchObject({
      messages: [{ role: 'user', content: 'new' }],
      isThinking: false,
    });
  });

  it('marks errors with "⚠ "', () => {
    useChatStore.getState().appendError('rate_limited');
    expect(useChatStore.getState().messages).toMatchObject([{ role: 'assistant', content: '⚠ rate_limited', isStreaming: false }]);
  });
});
