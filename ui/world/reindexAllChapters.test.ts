import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeAiService, plainReply } from '../assistant/testSupport';
import { setTransport } from '../shell/bridge';
import { installRecordingBridge } from '../shell/testBridge';
import { isCredentialFailure, reindexAllChapters } from './reindexAllChapters';

const long = (title: string) => ({ id: title, title, text: `${title} `.repeat(20) });
const entities = (...names: string[]) => () =>
  plainReply(JSON.stringify({ entities: names.map((name) => ({ type: 'character', name })), relationships: [] }));

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  setTransport(null);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function run(chapters: unknown) {
  const statuses: string[] = [];
  const pauses: number[] = [];
  const reload = vi.fn(async () => {});
  const bridge = installRecordingBridge({
    load_all_chapters: typeof chapters === 'function' ? (chapters as () => unknown) : () => chapters,
    merge_worldbuilding: () => ({ entities: [], relationships: [] }),
  });
  const note = reindexAllChapters('p1', {
    setStatus: (status) => statuses.push(status),
    reload,
    pause: async (ms) => void pauses.push(ms),
  });
  return { note, statuses, pauses, reload, bridge };
}

describe('reindexAllChapters', () => {
  it('skips a failing chapter with a note and a pause, and counts the rest', async () => {
    fakeAiService().answer(() => new Response('model overloaded', { status: 500 }), entities('Mara', 'Ode'), entities());
    const { note, statuses, pauses, reload, bridge } = run([long('One'), { id: 's', title: 'Short', text: ' tiny ' }, long('Two'), long('Three')]);

    expect(await note).toBe('Done — 2 chapters, 2 entities found.');
    expect(statuses).toEqual([
      'Loading chapters…',
      'Extracting "One" (1/3)…',
      'Skipped "One" — Error: AI Worker error 500: model overloaded',
      'Extracting "Two" (2/3)…',
      'Extracting "Three" (3/3)…',
    ]);
    expect(pauses).toEqual([800]);
    expect(warn).toHaveBeenCalledWith('[WorldBoard] skipped "One":', expect.any(Error));
    // An answer without entities is not merged.
    expect(bridge.callsOf('merge_worldbuilding')).toEqual([
      {
        projectId: 'p1',
        newEntities: [
          { entity_type: 'character', name: 'Mara', description: '' },
          { entity_type: 'character', name: 'Ode', description: '' },
        ],
        newRelationships: [],
      },
    ]);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('cuts the skip note to the first 60 characters of the failure', async () => {
    fakeAiService().answer(() => new Response('x'.repeat(100), { status: 500 }));
    const { note, statuses } = run([long('One')]);
    await note;
    expect(statuses[2]).toBe(`Skipped "One" — ${`Error: AI Worker error 500: ${'x'.repeat(100)}`.slice(0, 60)}`);
  });

  it('merges every answer that holds entities, even when none of them can be kept', async () => {
    fakeAiService().answer(entities('  '));
    const { note, bridge } = run([long('One')]);
    expect(await note).toBe('Done — 1 chapters, 1 entities found.');
    expect(bridge.callsOf('merge_worldbuilding')).toEqual([{ projectId: 'p1', newEntities: [], newRelationships: [] }]);
  });

  it.each<[number, string]>([
    [401, 'unauthorized'],
    [403, 'forbidden'],
  ])('stops at the first chapter when the AI service answers %i, without reloading', async (status, body) => {
    const ai = fakeAiService();
    ai.answer(() => new Response(body, { status }), entities('Never'));
    const { note, statuses, reload } = run([long('One'), long('Two')]);

    expect(await note).toBe(`Error: API key error on "One": Error: AI Worker error ${status}: ${body}`);
    expect(statuses).toEqual(['Loading chapters…', 'Extracting "One" (1/2)…']);
    expect(ai.requests).toHaveLength(1);
    expect(reload).not.toHaveBeenCalled();
  });

  it('goes on past a failure whose text merely contains 401', async () => {
    fakeAiService().answer(() => new Response('quota 401 of 500 used', { status: 500 }), entities());
    const { note } = run([long('One'), long('Two')]);
    expect(await note).toBe('Done — 1 chapters, 0 entities found.');
  });

  it('ends with the command error when the chapters cannot be listed', async () => {
    const { note, reload } = run(() => {
      throw new Error('Project not found');
    });
    expect(await note).toBe('Error: Project not found');
    expect(reload).not.toHaveBeenCalled();
  });

  it.each<[string, unknown, boolean]>([
    ['a 401 answer', new Error('AI Worker error 401: no'), true],
    ['a 403 answer', new Error('AI Worker error 403: '), true],
    ['a 4010 status is no such answer', new Error('AI Worker error 4010: no'), false],
    ['a command error text with 401 in it', 'AI Worker error 401: no', false],
    ['a 500 answer mentioning 403', new Error('AI Worker error 500: upstream 403'), false],
  ])('tells a credential failure: %s', (_, error, expected) => {
    expect(isCredentialFailure(error)).toBe(expected);
  });
});
