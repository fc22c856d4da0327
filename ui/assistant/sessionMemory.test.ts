import { afterEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../shell/bridge';
import {
  buildDecisionsLog,
  loadChatMemory,
  sessionSummaryPrompt,
  summarizeSession,
  type MemoryEntry,
  type TranscriptMessage,
} from './sessionMemory';
import { fakeAiService, fakeCommands, plainReply } from './testSupport';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  setTransport(null);
});

const entry = (n: number, tags: unknown[] = []): MemoryEntry => ({
  id: `id-${n}`,
  date: '2026-01-01',
  summary: `Decision ${n}.`,
  tags,
});

const conversation: TranscriptMessage[] = [
  { role: 'user', content: 'Should Mara die?' },
  { role: 'assistant', content: 'She could survive but lose her sight.' },
  { role: 'assistant', content: '⚠ AI Worker error 502: ' },
  { role: 'user', content: 'Yes, she loses her sight.' },
];

describe('summarizeSession', () => {
  function setUp(answer: string | null, save: () => unknown = () => null) {
    const ai = fakeAiService();
    ai.answer(() => plainReply(answer));
    const calls = fakeCommands({ save_chat_memory: save });
    return { ai, calls };
  }

  it('sends the transcript without error messages and saves the new entry first', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-04-30T23:59:59.000Z'));
    const { ai, calls } = setUp('```json\n{"summary":"Mara loses her sight.","tags":["Mara","sight","cost"]}\n```');
    const existing = [entry(1)];

    const memory = await summarizeSession('p1', conversation, existing);

    expect(ai.requests).toEqual([
      {
        messages: [
          { role: 'system', content: sessionSummaryPrompt },
          {
            role: 'user',
            content:
              'Author: Should Mara die?\n\nAI: She could survive but lose her sight.\n\nAuthor: Yes, she loses her sight.',
          },
        ],
        stream: false,
        task: 'summarize_session',
      },
    ]);
    expect(memory).toHaveLength(2);
    expect(memory[0]).toEqual({
      id: expect.stringMatching(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/),
      date: '2026-04-30',
      summary: 'Mara loses her sight.',
      tags: ['Mara', 'sight', 'cost'],
    });
    expect(memory[1]).toBe(existing[0]);
    expect(Object.keys(memory[0])).toEqual(['id', 'date', 'summary', 'tags']);
    expect(calls).toEqual([{ cmd: 'save_chat_memory', args: { projectId: 'p1', memoryJson: JSON.stringify(memory, null, 2) } }]);
  });

  it('keeps 50 entries, dropping the oldest', async () => {
    const { calls } = setUp('{"summary":"New.","tags":[]}');
    const existing = Array.from({ length: 50 }, (_, n) => entry(n));

    const memory = await summarizeSession('p1', conversation, existing);

    expect(memory.map((item) => item.summary)).toEqual(['New.', ...existing.slice(0, 49).map((item) => item.summary)]);
    expect(JSON.parse(calls[0].args.memoryJson as string)).toHaveLength(50);
  });

  it.each<[string, string]>([
    ['without tags', '{"summary":"S."}'],
    ['with tags that are not a list', '{"summary":"S.","tags":"a, b"}'],
  ])('stores an answer %s with an empty list', async (_, answer) => {
    setUp(answer);
    const [first] = await summarizeSession('p1', conversation, []);
    expect(first.tags).toEqual([]);
  });

  it('includes a message that is still streaming with the text it has', async () => {
    const { ai } = setUp('{"summary":"S."}');
    await summarizeSession('p1', [{ role: 'user', content: 'Q' }, { role: 'assistant', content: 'Half an ans' }], []);
    expect(ai.requests[0].messages[1].content).toBe('Author: Q\n\nAI: Half an ans');
  });

  it('sends nothing for a conversation of error messages only', async () => {
    const { ai, calls } = setUp('{"summary":"S."}');
    const existing = [entry(1)];
    await expect(summarizeSession('p1', [{ role: 'assistant', content: '⚠ rate_limited' }], existing)).resolves.toBe(existing);
    expect(ai.requests).toEqual([]);
    expect(calls).toEqual([]);
  });

  it.each<[string, string | null, () => unknown]>([
    ['an empty summary', '{ "summary": "", "tags": [] }', () => null],
    ['no summary', '{"tags":["x"]}', () => null],
    ['a summary that is not text', '{"summary":42}', () => null],
    ['an answer that is not JSON', 'Nothing was decided.', () => null],
    ['an answer that is a JSON null', 'null', () => null],
    ['an answer without content', null, () => null],
    ['a failed save', '{"summary":"S."}', () => { throw 'Permission denied (os error 13)'; }],
  ])('returns the existing list for %s', async (_, answer, save) => {
    setUp(answer, save);
    const existing = [entry(1)];
    await expect(summarizeSession('p1', conversation, existing)).resolves.toBe(existing);
  });

  it('returns the existing list when the request fails', async () => {
    const ai = fakeAiService();
    ai.answer(() => new Response('', { status: 429 }));
    const calls = fakeCommands({});
    const existing = [entry(1)];
    await expect(summarizeSession('p1', conversation, existing)).resolves.toBe(existing);
    expect(calls).toEqual([]);
  });
});

describe('loadChatMemory', () => {
  it.each<[string, () => unknown, MemoryEntry[]]>([
    ['null', () => null, []],
    ['an empty text', () => '', []],
    ['a failed command', () => { throw 'Is a directory (os error 21)'; }, []],
    ['text that is not JSON', () => '[{"id":', []],
    ['JSON that is not a list', () => '{"id":"x"}', []],
    ['a list', () => JSON.stringify([entry(1)], null, 2), [entry(1)]],
  ])('reads %s', async (_, answer, expected) => {
    const calls = fakeCommands({ load_chat_memory: answer });
    await expect(loadChatMemory('p9')).resolves.toEqual(expected);
    expect(calls).toEqual([{ cmd: 'load_chat_memory', args: { projectId: 'p9' } }]);
  });
});

describe('buildDecisionsLog', () => {
  it('is empty for an empty memory', () => {
    expect(buildDecisionsLog([])).toBe('');
  });

  it('lists the eight newest entries, tags in brackets when there are any', () => {
    const memory = [entry(0, ['Mara', 'sight']), ...Array.from({ length: 9 }, (_, n) => entry(n + 1))];
    expect(buildDecisionsLog(memory)).toBe(
      [
        '=== STORY DECISIONS LOG ===',
        '[2026-01-01] Decision 0. [Mara, sight]',
        ...[1, 2, 3, 4, 5, 6, 7].map((n) => `[2026-01-01] Decision ${n}.`),
        '===========================',
      ].join('\n'),
    );
  });
});
