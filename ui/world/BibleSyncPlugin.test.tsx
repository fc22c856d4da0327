import { act, cleanup } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ENTITY_SCAN_TAG, GHOST_TAG, LOAD_TAG } from '../editor/updateTags';
import { setTransport } from '../shell/bridge';
import { deferred, installRecordingBridge, makeChapter, makeProject } from '../shell/testBridge';
import { useProjectStore } from '../shell/useProjectStore';
import BibleSyncPlugin, { bibleSyncPauseMs } from './BibleSyncPlugin';
import { mountPlugin, setParagraphs } from './testEditor';
import { useBibleContextStore } from './useBibleContextStore';

const answer = { passages: ['Saltgate at dusk.'], distances: [0.2] };

beforeEach(() => {
  vi.useFakeTimers();
  useBibleContextStore.setState(useBibleContextStore.getInitialState());
  useProjectStore.setState({
    activeProject: makeProject('p1', [makeChapter('c0', 0), makeChapter('c1', 3)]),
    activeChapterId: 'c1',
  });
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
  useProjectStore.setState(useProjectStore.getInitialState());
});

const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const words = (count: number, from = 0) => Array.from({ length: count }, (_, n) => `w${n + from}`).join(' ');

describe('BibleSyncPlugin', () => {
  it('indexes the whole chapter and asks about the whole text when there is no caret', async () => {
    const bridge = installRecordingBridge({ index_document: () => ({ chunks_indexed: 1 }), query_bible: () => answer });
    const { editor } = mountPlugin(<BibleSyncPlugin />);
    setParagraphs(editor, ['Mara waits.', 'The tide turns.'], { tag: LOAD_TAG });
    await wait(bibleSyncPauseMs - 1);
    expect(bridge.calls).toEqual([]);
    await wait(1);

    expect(bridge.calls).toEqual([
      { cmd: 'index_document', args: { payload: { document_id: 'p1::c1', content: 'Mara waits.\n\nThe tide turns.', chapter: 3 } } },
      { cmd: 'query_bible', args: { payload: { cursor_context: 'Mara waits.\n\nThe tide turns.', n_results: 5 } } },
    ]);
    expect(useBibleContextStore.getState()).toMatchObject({ context: answer, isIndexing: false });
  });

  it('asks about the words around the caret, placed by the words of the caret\'s node', async () => {
    const bridge = installRecordingBridge({ index_document: () => null, query_bible: () => answer });
    const { editor } = mountPlugin(<BibleSyncPlugin />);
    setParagraphs(editor, [words(30), words(400, 30)], { caretInParagraph: 0 });
    await wait(bibleSyncPauseMs);
    expect(bridge.callsOf('query_bible')[0]).toEqual({ payload: { cursor_context: words(130), n_results: 5 } });
  });

  it('indexes and queries an empty chapter too', async () => {
    const bridge = installRecordingBridge({ index_document: () => ({ chunks_indexed: 0 }), query_bible: () => answer });
    const { editor } = mountPlugin(<BibleSyncPlugin />);
    setParagraphs(editor, ['']);
    await wait(bibleSyncPauseMs);
    expect(bridge.callsOf('index_document')[0]).toMatchObject({ payload: { content: '' } });
    expect(bridge.callsOf('query_bible')[0]).toEqual({ payload: { cursor_context: '', n_results: 5 } });
  });

  it('sends order 0 for a chapter the project does not list', async () => {
    useProjectStore.setState({ activeChapterId: 'gone' });
    const bridge = installRecordingBridge({ index_document: () => null, query_bible: () => answer });
    const { editor } = mountPlugin(<BibleSyncPlugin />);
    setParagraphs(editor, ['Text']);
    await wait(bibleSyncPauseMs);
    expect(bridge.callsOf('index_document')[0]).toMatchObject({ payload: { document_id: 'p1::gone', chapter: 0 } });
  });

  it.each<[string, string]>([
    ['a rescan', ENTITY_SCAN_TAG],
    ['a suggestion', GHOST_TAG],
  ])('starts no sync for %s', async (_, tag) => {
    const bridge = installRecordingBridge({ index_document: () => null, query_bible: () => answer });
    const { editor } = mountPlugin(<BibleSyncPlugin />);
    setParagraphs(editor, ['Mara'], { tag: LOAD_TAG });
    await wait(bibleSyncPauseMs);
    bridge.calls.length = 0;
    setParagraphs(editor, ['Mara', 'waits'], { tag });
    await wait(bibleSyncPauseMs * 2);
    expect(bridge.calls).toEqual([]);
  });

  it('restarts the pause on typing and sends nothing without an open chapter', async () => {
    const bridge = installRecordingBridge({ index_document: () => null, query_bible: () => answer });
    const { editor } = mountPlugin(<BibleSyncPlugin />);
    setParagraphs(editor, ['Mara']);
    await wait(bibleSyncPauseMs - 100);
    setParagraphs(editor, ['Mara waits']);
    await wait(bibleSyncPauseMs - 1);
    expect(bridge.calls).toEqual([]);
    useProjectStore.setState({ activeProject: null });
    await wait(1);
    expect(bridge.calls).toEqual([]);
  });

  it('shows indexing while the index runs, without holding the query back', async () => {
    const indexed = deferred();
    const bridge = installRecordingBridge({ index_document: () => indexed.promise, query_bible: () => answer });
    const { editor } = mountPlugin(<BibleSyncPlugin />);
    setParagraphs(editor, ['Mara']);
    await wait(bibleSyncPauseMs);

    expect(bridge.commands()).toEqual(['index_document', 'query_bible']);
    expect(useBibleContextStore.getState()).toMatchObject({ isIndexing: true, context: answer });
    indexed.reject(new Error('Connection refused'));
    await wait(0);
    expect(useBibleContextStore.getState().isIndexing).toBe(false);
  });

  it('keeps the passages it had when a query fails, and says so on the console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    useBibleContextStore.setState({ context: answer });
    installRecordingBridge({
      index_document: () => null,
      query_bible: () => {
        throw new Error('Connection refused');
      },
    });
    const { editor } = mountPlugin(<BibleSyncPlugin />);
    setParagraphs(editor, ['Mara']);
    await wait(bibleSyncPauseMs);
    expect(useBibleContextStore.getState().context).toEqual(answer);
    expect(error).toHaveBeenCalledWith('[BibleSync] query failed:', 'Connection refused');
  });
});
