import { act, cleanup, render, screen } from '@testing-library/react';
import { $createTextNode, $getRoot, $isElementNode, type LexicalEditor } from 'lexical';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport, type BridgeAnswer } from '../shell/bridge';
import { useProjectStore } from '../shell/useProjectStore';
import { useAutosaveStatus } from './autosaveStatus';
import { saveDelayMs } from './chapterAutosave';
import { withOpenChapterSaved } from './openChapterSync';
import { useGhostWriteStore } from './useGhostWriteStore';
import ChapterEditor from './ChapterEditor';

const storedDocument =
  '{"root":{"children":[{"children":[{"detail":0,"format":1,"mode":"normal","style":"","text":"Stored","type":"text","version":1},{"detail":0,"format":0,"mode":"normal","style":"","text":" words","type":"text","version":1}],"direction":"ltr","format":"","indent":0,"type":"paragraph","version":1,"textFormat":1,"textStyle":""}],"direction":"ltr","format":"","indent":0,"type":"root","version":1}}';

let calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
// The Story Bible sync and the extraction queue ride along in the editor;
// their own tests follow their calls, these follow the editor's.
const storyWorldCommands = new Set(['check_chroma_health', 'index_document', 'query_bible', 'merge_worldbuilding']);
let answer: (cmd: string, args: Record<string, unknown>) => BridgeAnswer;

beforeEach(() => {
  vi.useFakeTimers();
  calls = [];
  answer = (cmd) => (cmd === 'load_chapter' ? { ok: storedDocument } : { ok: null });
  setTransport(async (cmd, args) => {
    if (!storyWorldCommands.has(cmd)) calls.push({ cmd, args });
    return answer(cmd, args);
  });
});

afterEach(() => {
  cleanup();
  setTransport(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  useProjectStore.setState({ activeProject: null, activeChapterId: null, currentChapterText: '' });
  useAutosaveStatus.setState({ unsaved: {}, openError: null });
});

function openChapter(chapterId = 'c1') {
  useProjectStore.setState({
    activeProject: {
      id: 'p1',
      title: 'Book',
      genre: 'Novel',
      created_at: '',
      updated_at: '',
      chapters: [{ id: chapterId, title: 'One', order: 0, word_count: 0, created_at: '', updated_at: '' }],
    },
    activeChapterId: chapterId,
  });
}

function editorOf(): LexicalEditor {
  const root = screen.getByTestId('chapter-editor') as HTMLElement & { __lexicalEditor: LexicalEditor };
  return root.__lexicalEditor;
}

function typeText(text: string) {
  act(() => {
    editorOf().update(
      () => {
        const paragraph = $getRoot().getLastChild();
        if ($isElementNode(paragraph)) paragraph.append($createTextNode(text));
      },
      { discrete: true },
    );
  });
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

describe('ChapterEditor', () => {
  it('shows the placeholder and takes no input while no chapter is open', async () => {
    render(<ChapterEditor />);
    await settle();
    expect(screen.getByText('Begin your story...')).toBeTruthy();
    expect(screen.getByTestId('chapter-editor').getAttribute('contenteditable')).toBe('false');
    expect(calls).toEqual([]);
  });

  it('opens the active chapter with its formats, through the theme classes', async () => {
    openChapter();
    render(<ChapterEditor />);
    await settle();

    expect(calls.filter((call) => call.cmd === 'load_chapter')).toEqual([{ cmd: 'load_chapter', args: { projectId: 'p1', chapterId: 'c1' } }]);
    const editable = screen.getByTestId('chapter-editor');
    expect(editable.textContent).toBe('Stored words');
    expect(editable.getAttribute('contenteditable')).toBe('true');
    expect(editable.querySelector('p.zen-paragraph .zen-bold')?.textContent).toBe('Stored');
    expect(screen.queryByText('Begin your story...')).toBeNull();
    expect(useProjectStore.getState().currentChapterText).toBe('Stored words');
  });

  it('saves after a pause and updates the word count in the store', async () => {
    openChapter();
    render(<ChapterEditor />);
    await settle();
    typeText(' and more');
    await act(() => vi.advanceTimersByTimeAsync(saveDelayMs));

    const save = calls.find((call) => call.cmd === 'save_chapter');
    expect(save?.args).toMatchObject({ projectId: 'p1', chapterId: 'c1', wordCount: 4 });
    expect(useProjectStore.getState().activeProject?.chapters[0].word_count).toBe(4);
  });

  it('shows "Not saved" while a save failed, until a save succeeds', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    openChapter();
    render(<ChapterEditor />);
    await settle();
    answer = (cmd) => (cmd === 'save_chapter' ? { err: 'No space left on device' } : { ok: null });
    typeText(' lost?');
    await act(() => vi.advanceTimersByTimeAsync(saveDelayMs));
    expect(screen.getByTestId('not-saved').textContent).toBe('Not saved');
    expect(screen.getByTestId('not-saved').title).toBe('No space left on device');

    answer = () => ({ ok: null });
    await act(() => vi.advanceTimersByTimeAsync(saveDelayMs));
    expect(screen.queryByTestId('not-saved')).toBeNull();
  });

  it('says so when a chapter cannot be opened, and hides the previous text', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    answer = () => ({ err: 'Permission denied' });
    openChapter();
    render(<ChapterEditor />);
    await settle();
    expect(screen.getByText('This chapter could not be opened.')).toBeTruthy();
    expect(screen.getByText('Permission denied')).toBeTruthy();
    expect(screen.getByTestId('chapter-editor').className).toContain('invisible');
  });

  it('lets the window flush the pending save before it closes', async () => {
    openChapter();
    render(<ChapterEditor />);
    await settle();
    typeText(' final');
    await act(() => window.__penmarBeforeClose!());
    expect(calls.filter((call) => call.cmd === 'save_chapter')).toHaveLength(1);
  });

  it('a rewrite of the chapter files while a scene streams into the open chapter takes the scene back first, so the rewrite stays', async () => {
    // A scene whose first piece arrives and whose end never does.
    const encoder = new TextEncoder();
    const piece = `data: ${JSON.stringify({ choices: [{ delta: { content: 'Rain fell.' } }] })}\n\n`;
    vi.stubGlobal('fetch', async () => new Response(new ReadableStream({ start: (c) => c.enqueue(encoder.encode(piece)) })));
    openChapter();
    render(<ChapterEditor />);
    await settle();
    act(() => useGhostWriteStore.getState().trigger('Rain'));
    await act(() =>
      vi.waitFor(() => expect(screen.getByTestId('chapter-editor').textContent).toBe('Stored words* * *Rain fell.')),
    );
    expect(screen.getByTestId('stop-writing')).toBeTruthy();

    // A replace across the manuscript, as the tools make it.
    const replaced = storedDocument.replace('"Stored"', '"Kept"');
    let savesBefore = 0;
    await act(() =>
      withOpenChapterSaved(async () => {
        savesBefore = calls.filter((call) => call.cmd === 'save_chapter').length;
        answer = (cmd) => (cmd === 'load_chapter' ? { ok: replaced } : { ok: null });
      }),
    );
    await act(() => vi.advanceTimersByTimeAsync(saveDelayMs * 2));

    expect(screen.getByTestId('chapter-editor').textContent).toBe('Kept words');
    expect(screen.queryByTestId('stop-writing')).toBeNull();
    expect(calls.filter((call) => call.cmd === 'save_chapter').slice(savesBefore)).toEqual([]);
  });
});
