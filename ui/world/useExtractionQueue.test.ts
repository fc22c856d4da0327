import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeAiService, plainReply } from '../assistant/testSupport';
import { setTransport } from '../shell/bridge';
import { deferred, installRecordingBridge } from '../shell/testBridge';
import { checkHealthAndDrain, extractionQueueStorageKey, useExtractionQueue, type ExtractionPacket } from './useExtractionQueue';

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  localStorage.clear();
  useExtractionQueue.setState(useExtractionQueue.getInitialState());
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  setTransport(null);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const packet = (id: string, retries = 0, projectId = 'p1'): ExtractionPacket => ({
  id,
  projectId,
  chapterId: 'c1',
  text: `text of ${id}`,
  createdAt: 1,
  retries,
});

const answer = (value: unknown) => () => plainReply(JSON.stringify(value));
const failing = () => new Response('down', { status: 500 });
const mara = { type: 'character', name: 'Mara', description: 'A smuggler.' };

interface DrainCase {
  packets: ExtractionPacket[];
  replies: Array<() => Response>;
  mergeError?: string;
  merges: unknown[];
  left: Array<[string, number]>;
  recent: unknown[];
}

describe('drain', () => {
  it.each<[string, DrainCase]>([
    [
      'a found entity: merged into the packet\'s project, packet finished',
      {
        packets: [packet('a', 0, 'other')],
        replies: [answer({ entities: [mara], relationships: [{ source: 'Mara', target: 'Mara', label: 'haunts' }] })],
        merges: [
          {
            projectId: 'other',
            newEntities: [{ entity_type: 'character', name: 'Mara', description: 'A smuggler.' }],
            newRelationships: [{ source: 'Mara', target: 'Mara', label: 'haunts' }],
          },
        ],
        left: [],
        // Each found name carries its packet's project.
        recent: [{ ...mara, projectId: 'other' }],
      },
    ],
    [
      'an entity without a description: merged with ""',
      {
        packets: [packet('a')],
        replies: [answer({ entities: [{ type: 'location', name: 'Saltgate' }] })],
        merges: [{ projectId: 'p1', newEntities: [{ entity_type: 'location', name: 'Saltgate', description: '' }], newRelationships: [] }],
        left: [],
        recent: [{ type: 'location', name: 'Saltgate', projectId: 'p1' }],
      },
    ],
    [
      'only a blank name: no merge, finished, and the raw entity is recent',
      {
        packets: [packet('a')],
        replies: [answer({ entities: [{ type: 'character', name: '  ' }] })],
        merges: [],
        left: [],
        recent: [{ type: 'character', name: '  ', projectId: 'p1' }],
      },
    ],
    [
      'an answer that does not parse: finished, nothing merged, recent unchanged',
      { packets: [packet('a')], replies: [() => plainReply('no idea')], merges: [], left: [], recent: ['before'] },
    ],
    [
      'a failed request: the packet stays with one more retry',
      { packets: [packet('a')], replies: [failing], merges: [], left: [['a', 1]], recent: ['before'] },
    ],
    [
      'a third failure: the packet is dropped',
      { packets: [packet('a', 2)], replies: [failing], merges: [], left: [], recent: ['before'] },
    ],
    [
      'two failures, then success: removed as finished',
      { packets: [packet('a', 2)], replies: [answer({ entities: [] })], merges: [], left: [], recent: ['before'] },
    ],
    [
      'a name that is not a text: a failure',
      { packets: [packet('a')], replies: [answer({ entities: [{ type: 'character', name: 42 }] })], merges: [], left: [['a', 1]], recent: ['before'] },
    ],
    [
      'a merge that fails: a failure, and the next packet still goes',
      {
        packets: [packet('a'), packet('b')],
        replies: [answer({ entities: [mara] }), answer({ entities: [{ ...mara, name: 'Ode' }] })],
        mergeError: 'expected value at line 1 column 1',
        merges: [
          { projectId: 'p1', newEntities: [{ entity_type: 'character', name: 'Mara', description: 'A smuggler.' }], newRelationships: [] },
          { projectId: 'p1', newEntities: [{ entity_type: 'character', name: 'Ode', description: 'A smuggler.' }], newRelationships: [] },
        ],
        left: [
          ['a', 1],
          ['b', 1],
        ],
        recent: ['before'],
      },
    ],
    [
      'entities of several packets: all of them recent, in order',
      {
        packets: [packet('a'), packet('b'), packet('c')],
        replies: [answer({ entities: [mara] }), failing, answer({ entities: [{ name: '' }, { type: 'lore', name: 'Tide' }] })],
        merges: [
          { projectId: 'p1', newEntities: [{ entity_type: 'character', name: 'Mara', description: 'A smuggler.' }], newRelationships: [] },
          { projectId: 'p1', newEntities: [{ entity_type: 'lore', name: 'Tide', description: '' }], newRelationships: [] },
        ],
        left: [['b', 1]],
        recent: [
          { ...mara, projectId: 'p1' },
          { name: '', projectId: 'p1' },
          { type: 'lore', name: 'Tide', projectId: 'p1' },
        ],
      },
    ],
  ])('%s', async (_, { packets, replies, mergeError, merges, left, recent }) => {
    const bridge = installRecordingBridge({
      merge_worldbuilding: () => {
        if (mergeError) throw new Error(mergeError);
        return { entities: [], relationships: [] };
      },
    });
    fakeAiService().answer(...replies);
    useExtractionQueue.setState({ packets, recentEntities: ['before'] as never, isAiOnline: true });

    await useExtractionQueue.getState().drain();

    const state = useExtractionQueue.getState();
    expect(bridge.callsOf('merge_worldbuilding')).toEqual(merges);
    expect(state.packets.map((queued) => [queued.id, queued.retries])).toEqual(left);
    expect(state.recentEntities).toEqual(recent);
    expect(state.isDraining).toBe(false);
  });

  it('warns about each failed packet with its id', async () => {
    installRecordingBridge();
    fakeAiService().answer(failing);
    useExtractionQueue.setState({ packets: [packet('a')], isAiOnline: true });
    await useExtractionQueue.getState().drain();
    expect(warn).toHaveBeenCalledWith('[extractionQueue] packet failed, will retry:', 'a', expect.any(Error));
  });

  it('leaves packets queued during a drain to the next drain', async () => {
    installRecordingBridge({ merge_worldbuilding: () => null });
    const ai = fakeAiService();
    const first = deferred<Response>();
    ai.answer(() => first.promise, answer({ entities: [] }));
    useExtractionQueue.setState({ packets: [packet('a'), packet('b')], isAiOnline: true });

    const running = useExtractionQueue.getState().drain();
    await vi.waitFor(() => expect(ai.requests).toHaveLength(1));
    for (const text of ['one', 'two', 'three']) useExtractionQueue.getState().enqueue('p1', 'c2', text);
    // A second drain does not start while one runs.
    expect(useExtractionQueue.getState().isDraining).toBe(true);
    first.resolve(plainReply('{"entities":[]}'));
    await running;

    expect(ai.requests).toHaveLength(2);
    expect(useExtractionQueue.getState().packets.map((queued) => queued.text)).toEqual(['one', 'two', 'three']);

    ai.answer(...[1, 2, 3].map(() => answer({ entities: [] })));
    await useExtractionQueue.getState().drain();
    expect(ai.requests).toHaveLength(5);
    expect(useExtractionQueue.getState().packets).toEqual([]);
  });

  it.each<[string, Partial<ReturnType<typeof useExtractionQueue.getState>>]>([
    ['offline', { isAiOnline: false, packets: [packet('a')] }],
    ['with nothing queued', { isAiOnline: true, packets: [] }],
    ['while another drain runs', { isAiOnline: true, isDraining: true, packets: [packet('a')] }],
  ])('does nothing %s', async (_, state) => {
    const ai = fakeAiService();
    useExtractionQueue.setState(state);
    await useExtractionQueue.getState().drain();
    expect(ai.requests).toEqual([]);
  });
});

describe('enqueue', () => {
  it('queues a fresh packet and drains it at once while online', async () => {
    installRecordingBridge();
    const ai = fakeAiService();
    useExtractionQueue.setState({ isAiOnline: true });
    vi.spyOn(Date, 'now').mockReturnValue(1700000000123);

    useExtractionQueue.getState().enqueue('p1', 'c1', 'Mara waits.');

    const [queued] = useExtractionQueue.getState().packets;
    expect(Object.keys(queued)).toEqual(['id', 'projectId', 'chapterId', 'text', 'createdAt', 'retries']);
    expect(queued).toMatchObject({ projectId: 'p1', chapterId: 'c1', text: 'Mara waits.', createdAt: 1700000000123, retries: 0 });
    expect(queued.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(useExtractionQueue.getState().isDraining).toBe(true);
    await vi.waitFor(() => expect(ai.requests).toHaveLength(1));
  });

  it('only queues while offline, and keeps the queue in local storage in the agreed form', () => {
    const ai = fakeAiService();
    useExtractionQueue.setState({ isAiOnline: false, isDraining: false, recentEntities: [mara] });
    useExtractionQueue.getState().enqueue('p1', 'c1', 'Mara waits.');

    expect(ai.requests).toEqual([]);
    const stored = localStorage.getItem(extractionQueueStorageKey)!;
    const [queued] = useExtractionQueue.getState().packets;
    expect(stored).toBe(JSON.stringify({ state: { packets: [queued] }, version: 0 }));
  });

  it('reads a stored queue back when the page starts, and skips what is not a packet', async () => {
    const kept = packet('kept', 1);
    localStorage.setItem(
      extractionQueueStorageKey,
      JSON.stringify({ state: { packets: [kept, { id: 'broken' }, 'junk'] }, version: 0 }),
    );
    await useExtractionQueue.persist.rehydrate();
    expect(useExtractionQueue.getState().packets).toEqual([kept]);

    localStorage.setItem(extractionQueueStorageKey, JSON.stringify({ state: { packets: 'nonsense' }, version: 0 }));
    await useExtractionQueue.persist.rehydrate();
    expect(useExtractionQueue.getState().packets).toEqual([kept]);
  });
});

describe('checkHealthAndDrain', () => {
  it.each<[string, () => unknown, boolean, number]>([
    ['a healthy database: online, drain', () => true, true, 1],
    ['a database answering false: online all the same, drain', () => false, true, 1],
    [
      'a failed check: offline, no drain',
      () => {
        throw new Error('Connection refused');
      },
      false,
      0,
    ],
  ])('%s', async (_, health, online, requests) => {
    installRecordingBridge({ check_chroma_health: health });
    const ai = fakeAiService();
    useExtractionQueue.setState({ isAiOnline: true, isChromaOnline: !online, packets: [packet('a')] });

    await checkHealthAndDrain();

    expect(useExtractionQueue.getState().isChromaOnline).toBe(online);
    await vi.waitFor(() => expect(ai.requests).toHaveLength(requests));
  });
});

// Local storage as it behaves when full: a write of more than it has room
// for is refused with a QuotaExceededError, a smaller one is taken.
function storageWithRoomFor(characters: number) {
  const write = Storage.prototype.setItem;
  return vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
    if (value.length > characters) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    write.call(this, key, value);
  });
}

const storedTexts = () =>
  (JSON.parse(localStorage.getItem(extractionQueueStorageKey)!) as { state: { packets: ExtractionPacket[] } }).state.packets.map(
    (queued) => queued.text,
  );

describe('a full local storage', () => {
  const chapter = (name: string) => `${name} `.padEnd(200, '.');
  const roomForTwo = 2 * 400;

  it('never stops the queue: it keeps every packet in order, says so once, and drains when the service is back', async () => {
    installRecordingBridge({ check_chroma_health: () => true, merge_worldbuilding: () => null });
    const ai = fakeAiService();
    useExtractionQueue.setState({ isAiOnline: false });
    storageWithRoomFor(roomForTwo);

    for (const name of ['one', 'two', 'three', 'four']) useExtractionQueue.getState().enqueue('p1', 'c1', chapter(name));

    expect(useExtractionQueue.getState().packets.map((queued) => queued.text)).toEqual(['one', 'two', 'three', 'four'].map(chapter));
    // What fitted is still stored, in order; the rest waits in memory.
    expect(storedTexts()).toEqual(['one', 'two'].map(chapter));
    expect(warn.mock.calls.filter((call: unknown[]) => String(call[0]).startsWith('[extractionQueue]'))).toHaveLength(1);

    ai.answer(...[1, 2, 3, 4].map(() => answer({ entities: [] })));
    useExtractionQueue.getState().setAiOnline(true);
    await checkHealthAndDrain();
    await vi.waitFor(() => expect(useExtractionQueue.getState().packets).toEqual([]));

    expect(ai.requests.map((request) => request.messages[1].content.split('\n')[2])).toEqual(['one', 'two', 'three', 'four'].map(chapter));
    expect(useExtractionQueue.getState().isDraining).toBe(false);
    // Once the queue fits again it is stored again.
    expect(storedTexts()).toEqual([]);
  });

  it('drains at once what a typing pause queues while online, though the storage refuses it', async () => {
    installRecordingBridge({ merge_worldbuilding: () => null });
    const ai = fakeAiService();
    ai.answer(answer({ entities: [] }));
    useExtractionQueue.setState({ isAiOnline: true });
    storageWithRoomFor(100);

    useExtractionQueue.getState().enqueue('p1', 'c1', chapter('one'));

    await vi.waitFor(() => expect(useExtractionQueue.getState().packets).toEqual([]));
    expect(ai.requests).toHaveLength(1);
    expect(useExtractionQueue.getState().isDraining).toBe(false);
    expect(storedTexts()).toEqual([]);
  });
});

describe('storing the queue', () => {
  it('writes the stored queue when its packets change, not when only a flag does', async () => {
    installRecordingBridge({ check_chroma_health: () => true, merge_worldbuilding: () => null });
    const ai = fakeAiService();
    useExtractionQueue.setState({ isAiOnline: false });
    const writes = vi.spyOn(Storage.prototype, 'setItem');
    const queueWrites = () => writes.mock.calls.filter(([key]) => key === extractionQueueStorageKey).length;

    useExtractionQueue.getState().enqueue('p1', 'c1', 'The whole chapter.');
    expect(queueWrites()).toBe(1);
    useExtractionQueue.getState().setChromaOnline(true);
    useExtractionQueue.getState().setAiOnline(true);
    expect(queueWrites()).toBe(1);

    ai.answer(answer({ entities: [] }));
    await checkHealthAndDrain();
    await vi.waitFor(() => expect(useExtractionQueue.getState().packets).toEqual([]));
    // The drain's start and end flags wrote nothing of their own: only the
    // emptied queue was written.
    expect(queueWrites()).toBe(2);
    expect(storedTexts()).toEqual([]);
  });
});
