import { act, cleanup } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ENTITY_SCAN_TAG, GHOST_TAG, LOAD_TAG } from '../editor/updateTags';
import { setTransport } from '../shell/bridge';
import { installRecordingBridge, makeChapter, makeProject } from '../shell/testBridge';
import { useProjectStore } from '../shell/useProjectStore';
import ExtractionQueuePlugin, { extractionPauseMs, healthPollMs } from './ExtractionQueuePlugin';
import { mountPlugin, setParagraphs } from './testEditor';
import { useExtractionQueue } from './useExtractionQueue';

let enqueue: ReturnType<typeof vi.fn<(projectId: string, chapterId: string, text: string) => void>>;
let bridge: ReturnType<typeof installRecordingBridge>;

beforeEach(() => {
  vi.useFakeTimers();
  enqueue = vi.fn<(projectId: string, chapterId: string, text: string) => void>();
  useExtractionQueue.setState({ ...useExtractionQueue.getInitialState(), enqueue, drain: async () => {} });
  useProjectStore.setState({ activeProject: makeProject('p1', [makeChapter('c1', 0)]), activeChapterId: 'c1' });
  bridge = installRecordingBridge({ check_chroma_health: () => true });
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
  useProjectStore.setState(useProjectStore.getInitialState());
});

const fifty = 'Mara crossed the salt flats before the tide came.'.padEnd(50, '!');
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe('ExtractionQueuePlugin', () => {
  it.each<[string, string[], string | null]>([
    ['49 characters after trimming: nothing', [`   ${fifty.slice(0, 49)}  `], null],
    ['50 characters after trimming: the trimmed text', [`  ${fifty}\n`], fifty],
    ['two paragraphs: the editor text with a blank line between them', ['Mara crossed the salt flats.', 'The tide came in behind her.'], 'Mara crossed the salt flats.\n\nThe tide came in behind her.'],
  ])('%s', async (_, paragraphs, queued) => {
    const { editor } = mountPlugin(<ExtractionQueuePlugin />);
    setParagraphs(editor, paragraphs);
    await wait(extractionPauseMs - 1);
    expect(enqueue).not.toHaveBeenCalled();
    await wait(1);
    expect(enqueue.mock.calls).toEqual(queued === null ? [] : [['p1', 'c1', queued]]);
  });

  it('waits for the last counted change and reads the text it produced', async () => {
    const { editor } = mountPlugin(<ExtractionQueuePlugin />);
    setParagraphs(editor, [fifty], { tag: LOAD_TAG });
    await wait(1500);
    setParagraphs(editor, [`${fifty} More.`]);
    await wait(1500);
    // A rescan and a suggestion neither start nor restart the timer, and
    // their text is not what is sent.
    setParagraphs(editor, [`${fifty} Ghost.`], { tag: GHOST_TAG });
    setParagraphs(editor, [`${fifty} Scan.`], { tag: ENTITY_SCAN_TAG });
    await wait(499);
    expect(enqueue).not.toHaveBeenCalled();
    await wait(1);
    expect(enqueue.mock.calls).toEqual([['p1', 'c1', `${fifty} More.`]]);
  });

  it.each<[string, string]>([
    ['a rescan', ENTITY_SCAN_TAG],
    ['a suggestion', GHOST_TAG],
  ])('starts no timer for %s', async (_, tag) => {
    const { editor } = mountPlugin(<ExtractionQueuePlugin />);
    setParagraphs(editor, [fifty], { tag });
    await wait(extractionPauseMs * 2);
    expect(enqueue).not.toHaveBeenCalled();
  });

  it('queues nothing when no chapter is open as the timer fires', async () => {
    const { editor } = mountPlugin(<ExtractionQueuePlugin />);
    setParagraphs(editor, [fifty]);
    useProjectStore.setState({ activeChapterId: null });
    await wait(extractionPauseMs);
    expect(enqueue).not.toHaveBeenCalled();
  });

  it('queues for the chapter open when the timer fires, and after the editor is gone', async () => {
    const { editor, unmount } = mountPlugin(<ExtractionQueuePlugin />);
    setParagraphs(editor, [fifty]);
    unmount();
    useProjectStore.setState({ activeChapterId: 'c2' });
    await wait(extractionPauseMs);
    expect(enqueue.mock.calls).toEqual([['p1', 'c2', fifty]]);
  });

  it('checks the database on mount and every 15 s while online, and follows the online state', async () => {
    let online = true;
    vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => online);
    const health = () => bridge.commands().filter((cmd) => cmd === 'check_chroma_health').length;
    const { unmount } = mountPlugin(<ExtractionQueuePlugin />);
    await wait(0);
    expect(health()).toBe(1);
    expect(useExtractionQueue.getState()).toMatchObject({ isAiOnline: true, isChromaOnline: true });

    await wait(healthPollMs);
    expect(health()).toBe(2);

    online = false;
    act(() => void window.dispatchEvent(new Event('offline')));
    expect(useExtractionQueue.getState()).toMatchObject({ isAiOnline: false, isChromaOnline: false });
    await wait(healthPollMs);
    expect(health()).toBe(2);

    online = true;
    act(() => void window.dispatchEvent(new Event('online')));
    await wait(0);
    expect(health()).toBe(3);
    expect(useExtractionQueue.getState().isAiOnline).toBe(true);

    unmount();
    await wait(healthPollMs * 2);
    act(() => void window.dispatchEvent(new Event('online')));
    expect(health()).toBe(3);
  });

  it('comes back online and drains although local storage is full', async () => {
    let online = false;
    vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => online);
    const drain = vi.fn(async () => {});
    useExtractionQueue.setState({ drain });
    mountPlugin(<ExtractionQueuePlugin />);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});

    online = true;
    act(() => void window.dispatchEvent(new Event('online')));
    await wait(0);
    expect(bridge.commands()).toEqual(['check_chroma_health']);
    expect(useExtractionQueue.getState()).toMatchObject({ isAiOnline: true, isChromaOnline: true });
    expect(drain).toHaveBeenCalledTimes(1);
  });

  it('starts offline without a check', async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    mountPlugin(<ExtractionQueuePlugin />);
    await wait(healthPollMs);
    expect(bridge.commands()).toEqual([]);
    expect(useExtractionQueue.getState().isAiOnline).toBe(false);
  });
});
