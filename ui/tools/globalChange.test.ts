import { afterEach, describe, expect, it, vi } from 'vitest';

import { fakeAiService, plainReply } from '../assistant/testSupport';
import { provideOpenChapterAccess } from '../editor/openChapterSync';
import { setTransport } from '../shell/bridge';
import { installRecordingBridge, makeChapter } from '../shell/testBridge';
import { applyChanges, scanManuscript } from './globalChange';
import { chapterDocument } from './testSupport';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  setTransport(null);
});

const proposals = (...pairs: Array<[string, string]>) =>
  plainReply(JSON.stringify({ changes: pairs.map(([find, replace]) => ({ find, replace })) }));

function scan(chapters = [makeChapter('a', 0), makeChapter('b', 1)], isCancelled = () => false) {
  const progress: number[] = [];
  const result = scanManuscript({
    projectId: 'p1',
    chapters,
    instruction: 'Marcus drives a BMW M5',
    isCancelled,
    onChapter: (current) => progress.push(current),
  });
  return { result, progress };
}

describe('scanManuscript', () => {
  it('asks about the chapters in order, and keeps each phrase with its first replacement in first-seen order', async () => {
    const bridge = installRecordingBridge({ load_chapter: ({ chapterId }) => chapterDocument(`Text of ${chapterId}`) });
    const ai = fakeAiService();
    ai.answer(
      () => proposals(['the AMG', 'the BMW M5'], ['his AMG', 'his BMW']),
      () => proposals(['silver AMG', 'silver BMW'], ['the AMG', 'the BMW'], ['The AMG', 'The BMW M5']),
    );
    // Listed out of order: the scan goes by `order`.
    const { result, progress } = scan([makeChapter('second', 1), makeChapter('first', 0)]);

    expect(await result).toEqual([
      { find: 'the AMG', replace: 'the BMW M5' },
      { find: 'his AMG', replace: 'his BMW' },
      { find: 'silver AMG', replace: 'silver BMW' },
      { find: 'The AMG', replace: 'The BMW M5' },
    ]);
    expect(bridge.callsOf('load_chapter')).toEqual([
      { projectId: 'p1', chapterId: 'first' },
      { projectId: 'p1', chapterId: 'second' },
    ]);
    expect(ai.requests.map((request) => request.messages[1].content.split('\n')[4])).toEqual(['Text of first', 'Text of second']);
    expect(progress).toEqual([1, 2]);
  });

  it('sends no request for a chapter never saved or holding only white space', async () => {
    const files: Record<string, string> = { a: '', b: chapterDocument('   ', ''), c: chapterDocument('The AMG') };
    installRecordingBridge({ load_chapter: ({ chapterId }) => files[chapterId as string] });
    const ai = fakeAiService();
    ai.answer(() => proposals(['The AMG', 'The BMW']));
    const { result, progress } = scan([makeChapter('a', 0), makeChapter('b', 1), makeChapter('c', 2)]);

    expect(await result).toEqual([{ find: 'The AMG', replace: 'The BMW' }]);
    expect(ai.requests).toHaveLength(1);
    expect(progress).toEqual([1, 2, 3]);
  });

  it('skips a chapter whose load or request fails and goes on with the next', async () => {
    installRecordingBridge({
      load_chapter: ({ chapterId }) => {
        if (chapterId === 'a') throw new Error('Permission denied');
        return chapterDocument('The AMG');
      },
    });
    const ai = fakeAiService();
    ai.answer(
      () => new Response('busy', { status: 503 }),
      () => proposals(['The AMG', 'The BMW']),
    );
    const { result } = scan([makeChapter('a', 0), makeChapter('b', 1), makeChapter('c', 2)]);
    expect(await result).toEqual([{ find: 'The AMG', replace: 'The BMW' }]);
    expect(ai.requests).toHaveLength(2);
  });

  it('sends no further chapter once cancelled', async () => {
    installRecordingBridge({ load_chapter: () => chapterDocument('The AMG') });
    const ai = fakeAiService();
    let cancelled = false;
    ai.answer(() => {
      cancelled = true;
      return proposals(['The AMG', 'The BMW']);
    });
    const { result, progress } = scan(undefined, () => cancelled);
    await result;
    expect(ai.requests).toHaveLength(1);
    expect(progress).toEqual([1]);
  });

  it('ends at once for a project without chapters', async () => {
    const bridge = installRecordingBridge();
    const { result, progress } = scan([]);
    expect(await result).toEqual([]);
    expect([bridge.calls, progress]).toEqual([[], []]);
  });
});

describe('applyChanges', () => {
  const changes = [
    { find: 'AMG', replace: 'BMW M5' },
    { find: 'the AMG', replace: 'the BMW M5' },
    { find: 'Meridian City', replace: 'New Meridian' },
  ];

  function apply(answers: Record<string, () => unknown>) {
    const bridge = installRecordingBridge({ global_replace: ({ find }) => answers[find as string]() });
    const progress: number[] = [];
    const result = applyChanges({ projectId: 'p1', changes, onChange: (current) => progress.push(current) });
    return { bridge, progress, result };
  }

  it('replaces each change in turn without regard to case, and counts every replace that answers', async () => {
    // The second finds nothing left after the first, and still counts.
    const { bridge, progress, result } = apply({
      AMG: () => ({ chapters_modified: 2, occurrences_replaced: 5 }),
      'the AMG': () => ({ chapters_modified: 0, occurrences_replaced: 0 }),
      'Meridian City': () => ({ chapters_modified: 1, occurrences_replaced: 1 }),
    });
    expect(await result).toBe(3);
    expect(bridge.callsOf('global_replace')).toEqual(
      changes.map(({ find, replace }) => ({ projectId: 'p1', find, replace, caseSensitive: false })),
    );
    expect(progress).toEqual([1, 2, 3]);
  });

  it('skips a change whose replace fails and does not count it', async () => {
    const { result } = apply({
      AMG: () => {
        throw new Error('No space left on device');
      },
      'the AMG': () => ({ chapters_modified: 1, occurrences_replaced: 2 }),
      'Meridian City': () => ({ chapters_modified: 1, occurrences_replaced: 1 }),
    });
    expect(await result).toBe(2);
  });

  it('replaces nothing, and says nothing on the console, when the open chapter cannot be saved first', async () => {
    const consoleCalls = (['error', 'warn', 'log', 'info'] as const).map((method) =>
      vi.spyOn(console, method).mockImplementation(() => {}),
    );
    const withdraw = provideOpenChapterAccess({
      flush: async () => {
        throw 'Your latest changes could not be saved.';
      },
      reload: async () => {},
      lock: () => () => {},
    });
    const { bridge, result } = apply({});
    expect(await result).toBe(0);
    withdraw();
    expect(bridge.calls).toEqual([]);
    for (const spy of consoleCalls) expect(spy).not.toHaveBeenCalled();
  });
});
