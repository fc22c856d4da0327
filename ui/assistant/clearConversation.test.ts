import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../shell/bridge';
import type { ProjectMeta } from '../shell/types';
import { useProjectStore } from '../shell/useProjectStore';
import { clearConversation } from './clearConversation';
import type { MemoryEntry } from './sessionMemory';
import { fakeAiService, fakeCommands, plainReply } from './testSupport';
import { useChatStore } from './useChatStore';

const project = (id: string): ProjectMeta => ({ id, title: id, genre: 'Novel', created_at: '', updated_at: '', chapters: [] });
const remembered = (summary: string): MemoryEntry => ({ id: summary, date: '2026-01-01', summary, tags: [] });

beforeEach(() => {
  useChatStore.setState(useChatStore.getInitialState());
  useProjectStore.setState(useProjectStore.getInitialState());
});
afterEach(() => {
  vi.unstubAllGlobals();
  setTransport(null);
});

function chatOf(count: number) {
  for (let n = 0; n < count; n++) {
    if (n % 2 === 0) useChatStore.getState().addUserMessage(`question ${n}`);
    else useChatStore.getState().appendToMsg(useChatStore.getState().startAssistantMsg(), `answer ${n}`);
  }
}

function openProject(id: string, memory: MemoryEntry[] = []) {
  useProjectStore.setState({ activeProject: project(id) });
  useChatStore.setState({ memory, memoryProjectId: id, memoryRequestedFor: id });
}

const savedMemory = (calls: ReturnType<typeof fakeCommands>) =>
  calls.filter((call) => call.cmd === 'save_chat_memory').map((call) => ({
    projectId: call.args.projectId,
    summaries: (JSON.parse(call.args.memoryJson as string) as MemoryEntry[]).map((entry) => entry.summary),
  }));

describe('clearConversation', () => {
  it.each<[string, number, boolean]>([
    ['3 messages with a project', 3, true],
    ['4 messages without a project', 4, false],
  ])('clears %s at once, remembering nothing', async (_, count, withProject) => {
    const ai = fakeAiService();
    const calls = fakeCommands({});
    if (withProject) openProject('p1');
    chatOf(count);

    await clearConversation();

    expect(ai.requests).toEqual([]);
    expect(calls).toEqual([]);
    expect(useChatStore.getState().messages).toEqual([]);
  });

  it('summarises 4 messages into the open project memory, newest first', async () => {
    const ai = fakeAiService();
    ai.answer(() => plainReply('{"summary":"Mara lives.","tags":["Mara"]}'));
    const calls = fakeCommands({ save_chat_memory: () => null });
    openProject('p1', [remembered('older')]);
    chatOf(4);

    await clearConversation();

    expect(ai.requests.map((request) => request.task)).toEqual(['summarize_session']);
    expect(savedMemory(calls)).toEqual([{ projectId: 'p1', summaries: ['Mara lives.', 'older'] }]);
    expect(useChatStore.getState().memory.map((entry) => entry.summary)).toEqual(['Mara lives.', 'older']);
    expect(useChatStore.getState().messages).toEqual([]);
  });

  it('still clears when nothing was decided, saving nothing', async () => {
    fakeAiService().answer(() => plainReply('{ "summary": "", "tags": [] }'));
    const calls = fakeCommands({ save_chat_memory: () => null });
    openProject('p1', [remembered('older')]);
    chatOf(4);

    await clearConversation();

    expect(calls).toEqual([]);
    expect(useChatStore.getState().memory.map((entry) => entry.summary)).toEqual(['older']);
    expect(useChatStore.getState().messages).toEqual([]);
  });

  it('keeps a question asked while the summary was being saved', async () => {
    let answerSummary!: () => void;
    const ai = fakeAiService();
    ai.answer(() => new Promise<Response>((resolve) => (answerSummary = () => resolve(plainReply('{"summary":"S."}')))));
    fakeCommands({ save_chat_memory: () => null });
    openProject('p1');
    chatOf(4);

    const clearing = clearConversation();
    await vi.waitFor(() => expect(ai.requests).toHaveLength(1));
    useChatStore.getState().addUserMessage('asked meanwhile');
    answerSummary();
    await clearing;

    expect(useChatStore.getState().messages.map((message) => message.content)).toEqual(['asked meanwhile']);
  });

  it('never puts a summary into the memory of a project opened meanwhile', async () => {
    let answerSummary!: () => void;
    const ai = fakeAiService();
    ai.answer(() => new Promise<Response>((resolve) => (answerSummary = () => resolve(plainReply('{"summary":"About A."}')))));
    const calls = fakeCommands({
      save_chat_memory: () => null,
      load_chat_memory: () => JSON.stringify([remembered('B decided')]),
    });
    openProject('A');
    chatOf(4);

    const clearing = clearConversation();
    await vi.waitFor(() => expect(ai.requests).toHaveLength(1));
    useProjectStore.setState({ activeProject: project('B') });
    await useChatStore.getState().loadMemory('B');
    answerSummary();
    await clearing;

    expect(savedMemory(calls)).toEqual([{ projectId: 'A', summaries: ['About A.'] }]);
    expect(useChatStore.getState()).toMatchObject({ memoryProjectId: 'B', memory: [remembered('B decided')] });
  });

  it('builds on the open project own memory while that is still loading', async () => {
    fakeAiService().answer(() => plainReply('{"summary":"About B."}'));
    const calls = fakeCommands({
      save_chat_memory: () => null,
      load_chat_memory: () => JSON.stringify([remembered('B before')]),
    });
    // The memory shown is still A's: B was opened and its load has not
    // answered yet.
    useChatStore.setState({ memory: [remembered('A only')], memoryProjectId: 'A', memoryRequestedFor: 'B' });
    useProjectStore.setState({ activeProject: project('B') });
    chatOf(4);

    await clearConversation();

    expect(savedMemory(calls)).toEqual([{ projectId: 'B', summaries: ['About B.', 'B before'] }]);
  });
});
