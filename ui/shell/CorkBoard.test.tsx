import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const brief = vi.hoisted(() => ({ generate: vi.fn<(request: { title: string; genre: string; text: string }) => Promise<string>>() }));
vi.mock('../world/generateChapterBrief', () => ({ generateChapterBrief: brief.generate }));

import { setTransport } from './bridge';
import CorkBoard from './CorkBoard';
import { deferred, installRecordingBridge, makeChapter, makeProject, type CommandHandler } from './testBridge';
import type { ChapterMeta } from './types';
import { useProjectStore } from './useProjectStore';

const initialProjectState = useProjectStore.getState();

beforeEach(() => {
  useProjectStore.setState(initialProjectState, true);
  brief.generate.mockReset();
});

afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
});

function openProject(chapters: ChapterMeta[], activeChapterId = chapters[0]?.id ?? null) {
  useProjectStore.setState({
    activeProject: makeProject('p1', chapters, { genre: 'Light Novel' }),
    activeChapterId,
  });
}

const cards = () => Array.from(document.querySelectorAll<HTMLElement>('[data-chapter-id]'));
const card = (id: string) => document.querySelector<HTMLElement>(`[data-chapter-id="${id}"]`)!;
const summaryButton = (id: string) =>
  Array.from(card(id).querySelectorAll('button')).find((button) => /summary|Generating/.test(button.textContent ?? ''))!;
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

const documentWithText = JSON.stringify({
  root: {
    type: 'root',
    children: [
      { type: 'paragraph', children: [{ type: 'text', text: 'Mara waited ' }, { type: 'entity', text: 'Harrow' }] },
      { type: 'paragraph', children: [{ type: 'ghost', suggestion: 'never text' }] },
      { type: 'paragraph', children: [{ type: 'text', text: 'The bell rang.' }] },
    ],
  },
});

describe('CorkBoard', () => {
  it('shows only "No project open" without a project', () => {
    render(<CorkBoard onClose={() => {}} />);
    expect(document.body.textContent).toBe('No project open');
    expect(screen.queryByTitle('Close cork board')).toBeNull();
  });

  it('shows the cards in chapter order with their stored numbers', () => {
    openProject([
      makeChapter('c', 4, { title: 'Gamma', word_count: 12345, summary: 'The gate opens.' }),
      makeChapter('a', 0, { title: 'Alpha', word_count: 1 }),
      makeChapter('b', 2, { title: 'Beta', summary: '' }),
    ]);
    render(<CorkBoard onClose={() => {}} />);

    expect(cards().map((element) => element.textContent)).toEqual([
      'Ch. 1Alpha1 wordsNo summary yetGenerate summary',
      'Ch. 3BetaNo summary yetGenerate summary',
      'Ch. 5Gamma12,345 wordsThe gate opens.Regenerate summary',
    ]);
  });

  it('closes through its close button', () => {
    openProject([makeChapter('a', 0)]);
    const onClose = vi.fn();
    render(<CorkBoard onClose={onClose} />);
    expect(screen.getByText('Cork Board')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Close cork board'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each<[string, (id: string) => HTMLElement, string]>([
    ['the card body', (id) => card(id).querySelector('div')!, 'b'],
    ['the drag handle', (id) => card(id).querySelector('[title="Drag to reorder"]')!, 'a'],
  ])('a click on %s decides whether the chapter opens', (_, target, active) => {
    openProject([makeChapter('a', 0), makeChapter('b', 1)], 'a');
    render(<CorkBoard onClose={() => {}} />);
    fireEvent.click(target('b'));
    expect(useProjectStore.getState().activeChapterId).toBe(active);
  });
});

describe('generating a summary', () => {
  function setUp(chapter: ChapterMeta, loadChapter: CommandHandler) {
    openProject([chapter, makeChapter('other', 1)], 'other');
    const bridge = installRecordingBridge({ load_chapter: loadChapter, save_chapter_summary: () => null });
    render(<CorkBoard onClose={() => {}} />);
    return bridge;
  }

  it.each<[string, string, string]>([
    ['the saved text of the chapter', documentWithText, 'Mara waited Harrow\n\nThe bell rang.'],
    ['the title of a chapter never saved', '', 'Chapter titled "Harbour Lights"'],
    ['the title of a chapter without text', '{"root":{"type":"root","children":[]}}', 'Chapter titled "Harbour Lights"'],
  ])('asks for a brief from %s and stores it trimmed', async (_, stored, text) => {
    brief.generate.mockResolvedValue('  Mara meets Harrow at the gate.  ');
    const bridge = setUp(makeChapter('a', 0, { title: 'Harbour Lights' }), () => stored);
    fireEvent.click(summaryButton('a'));
    await settle();

    expect(bridge.callsOf('load_chapter')).toEqual([{ projectId: 'p1', chapterId: 'a' }]);
    expect(brief.generate.mock.calls).toEqual([[{ title: 'Harbour Lights', genre: 'Light Novel', text }]]);
    expect(bridge.callsOf('save_chapter_summary')).toEqual([
      { projectId: 'p1', chapterId: 'a', summary: 'Mara meets Harrow at the gate.' },
    ]);
    expect(card('a').textContent).toContain('Mara meets Harrow at the gate.');
    expect(summaryButton('a').textContent).toBe('Regenerate summary');
    expect(useProjectStore.getState().activeChapterId).toBe('other');
  });

  it.each<[string, string | undefined, string]>([
    ['no summary', undefined, 'Generate summary'],
    ['a summary', 'Old brief.', 'Regenerate summary'],
  ])('stores nothing for an empty answer on a chapter with %s', async (_, summary, label) => {
    brief.generate.mockResolvedValue(' \n ');
    const bridge = setUp(makeChapter('a', 0, { summary }), () => documentWithText);
    fireEvent.click(summaryButton('a'));
    await settle();
    expect(bridge.callsOf('save_chapter_summary')).toEqual([]);
    expect(summaryButton('a').textContent).toBe(label);
    expect(summaryButton('a').disabled).toBe(false);
  });

  it.each<[string, CommandHandler, () => void, CommandHandler, unknown]>([
    ['loading the chapter', () => { throw 'Permission denied (os error 13)'; }, () => {}, () => null, 'Permission denied (os error 13)'],
    ['the AI request', () => documentWithText, () => brief.generate.mockRejectedValue(new Error('AI Worker error 500: down')), () => null, new Error('AI Worker error 500: down')],
    ['storing the summary', () => documentWithText, () => brief.generate.mockResolvedValue('Brief.'), () => { throw 'Permission denied (os error 13)'; }, 'Permission denied (os error 13)'],
  ])('logs a failure of %s and keeps the old summary', async (_, loadChapter, answer, save, logged) => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    answer();
    openProject([makeChapter('a', 0, { summary: 'Old brief.' })]);
    installRecordingBridge({ load_chapter: loadChapter, save_chapter_summary: save });
    render(<CorkBoard onClose={() => {}} />);
    fireEvent.click(summaryButton('a'));
    await settle();

    expect(consoleError.mock.calls).toEqual([['[CorkBoard] summary error:', logged]]);
    expect(card('a').textContent).toContain('Old brief.');
    expect(summaryButton('a').textContent).toBe('Regenerate summary');
    expect(summaryButton('a').disabled).toBe(false);
  });

  it('disables only its own card while it works, and the flag follows the card when it moves', async () => {
    const answer = deferred<string>();
    brief.generate.mockReturnValue(answer.promise);
    openProject([makeChapter('a', 0), makeChapter('b', 1)]);
    installRecordingBridge({ load_chapter: () => '', save_chapter_summary: () => null });
    render(<CorkBoard onClose={() => {}} />);

    fireEvent.click(summaryButton('a'));
    await settle();
    expect(summaryButton('a').textContent).toBe('Generating…');
    expect(summaryButton('a').disabled).toBe(true);
    expect(summaryButton('b').disabled).toBe(false);

    fireEvent.click(summaryButton('a'));
    act(() => useProjectStore.setState((state) => ({
      activeProject: { ...state.activeProject!, chapters: [makeChapter('b', 0), makeChapter('a', 1)] },
    })));
    expect(cards().map((element) => element.dataset.chapterId)).toEqual(['b', 'a']);
    expect(summaryButton('a').textContent).toBe('Generating…');

    await act(async () => answer.resolve('Brief.'));
    await settle();
    expect(brief.generate).toHaveBeenCalledTimes(1);
    expect(summaryButton('a').textContent).toBe('Regenerate summary');
  });

  it('stores the brief with the project it was asked for after the writer switched projects', async () => {
    const answer = deferred<string>();
    brief.generate.mockReturnValue(answer.promise);
    openProject([makeChapter('a', 0)]);
    const bridge = installRecordingBridge({ load_chapter: () => '', save_chapter_summary: () => null });
    render(<CorkBoard onClose={() => {}} />);
    fireEvent.click(summaryButton('a'));
    await settle();

    const other = makeProject('p2', [makeChapter('x', 0)]);
    act(() => useProjectStore.setState({ activeProject: other, activeChapterId: 'x' }));
    await act(async () => answer.resolve('Brief.'));
    await settle();

    expect(bridge.callsOf('save_chapter_summary')).toEqual([{ projectId: 'p1', chapterId: 'a', summary: 'Brief.' }]);
    expect(useProjectStore.getState().activeProject).toBe(other);
  });
});
