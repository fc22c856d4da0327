import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeAiService, plainReply } from '../assistant/testSupport';
import { setTransport } from '../shell/bridge';
import { deferred, installRecordingBridge, makeChapter, makeProject } from '../shell/testBridge';
import type { ProjectMeta } from '../shell/types';
import { useProjectStore } from '../shell/useProjectStore';
import { useWorldStore } from '../world/useWorldStore';
import { noContentLine } from './adaptation';
import AdaptationDialog from './AdaptationDialog';
import { chapterDocument } from './testSupport';

// Listed out of order: the dialog goes by `order`.
const project = makeProject(
  'p1',
  [
    makeChapter('c2', 1, { title: 'The Storm', word_count: 900, summary: 'A storm hits.' }),
    makeChapter('c1', 0, { title: 'Arrival', word_count: 12345 }),
    makeChapter('c3', 2, { title: 'Departure', word_count: 0 }),
  ],
  { title: 'The Salt Road', genre: 'Fantasy' },
);

const files: Record<string, string> = {
  c1: chapterDocument('Mara came ashore.'),
  c2: '',
  c3: chapterDocument('She left.'),
};

beforeEach(() => {
  useProjectStore.setState(useProjectStore.getInitialState(), true);
  useWorldStore.setState(useWorldStore.getInitialState(), true);
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const generateButton = () => button(/^(Generate|Generating…)$/);
const chapterSelect = () => screen.getByLabelText('Chapter') as HTMLSelectElement;
const scopeSize = () => screen.getByTestId('adaptation-scope-size').textContent;

async function settle() {
  await act(async () => {
    for (let round = 0; round < 5; round += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

// The AI request is signed first, which takes a moment of its own; this
// waits for the generation to end rather than for a fixed number of turns.
async function generate() {
  fireEvent.click(generateButton());
  await waitFor(() => expect(screen.queryByRole('button', { name: 'Generating…' })).toBeNull());
}

async function renderDialog({
  open = project as ProjectMeta | null,
  activeChapterId = 'c2' as string | null,
  load = (chapterId: string): unknown => files[chapterId],
} = {}) {
  useProjectStore.setState({ activeProject: open, activeChapterId });
  const bridge = installRecordingBridge({ load_chapter: ({ chapterId }) => load(chapterId as string) });
  const ai = fakeAiService();
  const onClose = vi.fn();
  render(<AdaptationDialog onClose={onClose} />);
  await settle();
  return { bridge, ai, onClose };
}

function sentStory(ai: ReturnType<typeof fakeAiService>, index = 0) {
  return JSON.parse(ai.requests[index].messages[1].content.replace('Story data:\n\n', ''));
}

describe('AdaptationDialog options', () => {
  it('starts with Screenplay, one chapter (the open one), and the ready line', async () => {
    const { bridge } = await renderDialog();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Adaptation Agents');
    expect(screen.getByText('Transform your manuscript into other formats')).toBeTruthy();
    expect(button(/^Screenplay/).getAttribute('aria-pressed')).toBe('true');
    expect(button(/^Platform Blurb/).textContent).toBe('Platform BlurbWattpad, Royal Road, Amazon KDP copy');
    expect(button('Single Chapter').getAttribute('aria-pressed')).toBe('true');
    expect(Array.from(chapterSelect().options, (option) => option.textContent)).toEqual(['Arrival', 'The Storm', 'Departure']);
    expect(chapterSelect().value).toBe('c2');
    expect(scopeSize()).toBe('900 words');
    expect(screen.getByText('Ready to adapt "The Storm" into a screenplay.')).toBeTruthy();
    expect(screen.getByText('3 chapters · Fantasy')).toBeTruthy();
    expect(generateButton().disabled).toBe(false);
    expect(bridge.callsOf('load_chapter').map((args) => args.chapterId)).toEqual(['c1', 'c2', 'c3']);
  });

  it('without an open chapter selects the first chapter by order', async () => {
    await renderDialog({ activeChapterId: null });
    expect(chapterSelect().value).toBe('c1');
    expect(scopeSize()).toBe('12,345 words');
  });

  it('in the story scope counts every chapter and their words', async () => {
    await renderDialog();
    fireEvent.click(button(/^Webtoon/));
    fireEvent.click(button('Full Story'));
    expect(scopeSize()).toBe('3 chapters · 13,245 words');
    expect(screen.queryByLabelText('Chapter')).toBeNull();
    expect(screen.getByText('Ready to adapt your full manuscript into a webtoon.')).toBeTruthy();
  });

  it('cannot generate while the chapters load', async () => {
    const held = deferred<string>();
    await renderDialog({ load: () => held.promise });
    expect(screen.getByText('Loading chapters…')).toBeTruthy();
    expect(generateButton().disabled).toBe(true);
    held.resolve('');
    await settle();
    expect(screen.queryByText('Loading chapters…')).toBeNull();
    expect(generateButton().disabled).toBe(false);
  });

  it.each<[string, ProjectMeta | null, string, string]>([
    ['no open project', null, 'Open a project first.', 'No project open'],
    ['a project without chapters', makeProject('p1', [], { genre: 'Novel' }), 'Add chapters to your project first.', '0 chapters · Novel'],
    ['one chapter', makeProject('p1', [makeChapter('c1', 0)], { genre: 'Novel' }), 'Ready to adapt "Title c1" into a screenplay.', '1 chapter · Novel'],
  ])('with %s', async (_name, open, line, footer) => {
    await renderDialog({ open, activeChapterId: null });
    expect(screen.getByText(line)).toBeTruthy();
    expect(screen.getByText(footer)).toBeTruthy();
    expect(generateButton().disabled).toBe(open === null || open.chapters.length === 0);
  });

  it('a selected chapter that is not in the project shows "Select a chapter" and cannot generate', async () => {
    await renderDialog({ activeChapterId: 'elsewhere' });
    // The open chapter is taken as it is, even one of no chapter listed here.
    expect(scopeSize()).toBe('Select a chapter');
    expect(generateButton().disabled).toBe(true);
  });
});

describe('generating', () => {
  it('sends only the chosen chapter with its loaded text, and the whole story world', async () => {
    useWorldStore.setState({
      entities: [
        { id: 'e1', name: 'Mara', entity_type: 'character', description: 'A smuggler', x: 0, y: 0 },
        { id: 'e2', name: 'Port Vell', entity_type: 'Location', description: 'A harbour', x: 0, y: 0 },
      ],
      relationships: [{ id: 'r1', source: 'e1', target: 'e2', label: 'hides in' }],
    });
    const { ai } = await renderDialog();
    ai.answer(() => plainReply('FADE IN:'));
    fireEvent.change(chapterSelect(), { target: { value: 'c1' } });
    await generate();

    expect(sentStory(ai)).toEqual({
      title: 'The Salt Road',
      genre: 'Fantasy',
      chapters: [{ title: 'Arrival', word_count: 12345, content: 'Mara came ashore.' }],
      characters: [{ name: 'Mara', description: 'A smuggler' }],
      other_entities: [{ name: 'Port Vell', type: 'Location', description: 'A harbour' }],
      relationships: ['Mara → hides in → Port Vell'],
    });
    expect(screen.getByRole('heading', { level: 3 }).textContent).toBe('Screenplay — Arrival');
    expect((screen.getByLabelText('Adaptation') as HTMLTextAreaElement).value).toBe('FADE IN:');
    expect(button('↺ Regenerate').disabled).toBe(false);
  });

  it('stands in for chapters without text by their summary or the fallback line', async () => {
    const { ai } = await renderDialog({
      load: (chapterId) => {
        if (chapterId === 'c3') throw new Error('Permission denied');
        return files[chapterId];
      },
    });
    ai.answer(() => plainReply('Blurb'));
    fireEvent.click(button(/^Platform Blurb/));
    fireEvent.click(button('Full Story'));
    await generate();

    expect(sentStory(ai).chapters.map((chapter: { content: string }) => chapter.content)).toEqual([
      'Mara came ashore.',
      'A storm hits.',
      noContentLine,
    ]);
    expect(screen.getByRole('heading', { level: 3 }).textContent).toBe('Generated Platform Blurb');
  });

  it.each([
    ['chapter', 'Generating screenplay…', 'This may take 10–20 seconds'],
    ['story', 'Generating screenplay…', 'This may take 30–60 seconds'],
  ])('in the %s scope shows its wait, and ignores Escape and the options meanwhile', async (scope, working, wait) => {
    const { onClose } = await renderDialog();
    if (scope === 'story') fireEvent.click(button('Full Story'));
    fireEvent.click(generateButton());
    await settle();

    expect(screen.getByText(working)).toBeTruthy();
    expect(screen.getByText(wait)).toBeTruthy();
    expect(generateButton().textContent).toBe('Generating…');
    expect(generateButton().disabled).toBe(true);
    fireEvent.click(button(/^Webtoon/));
    expect(button(/^Screenplay/).getAttribute('aria-pressed')).toBe('true');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(button('×'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a failure shows the error line and logs it; changing the format clears it', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { ai } = await renderDialog();
    ai.answer(() => new Response('down', { status: 500 }));
    await generate();

    expect(screen.getByRole('alert').textContent).toBe('Generation failed. Please try again.');
    expect(error).toHaveBeenCalled();
    fireEvent.click(button(/^Webtoon/));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('an answer of white space only leaves the options view without result or error', async () => {
    const { ai } = await renderDialog();
    ai.answer(() => plainReply('  \n '));
    await generate();
    expect(screen.queryByLabelText('Adaptation')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(generateButton().textContent).toBe('Generate');
  });

  it('choosing another chapter clears the result', async () => {
    const { ai } = await renderDialog();
    ai.answer(() => plainReply('FADE IN:'));
    await generate();
    fireEvent.change(chapterSelect(), { target: { value: 'c3' } });
    expect(screen.queryByLabelText('Adaptation')).toBeNull();
  });
});

describe('copying the result', () => {
  it('confirms with "✓ Copied!" for two seconds', async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    const { ai } = await renderDialog();
    ai.answer(() => plainReply('FADE IN:'));
    await generate();

    vi.useFakeTimers();
    fireEvent.click(button('Copy all'));
    await act(async () => {
      await Promise.resolve();
    });
    expect(writeText).toHaveBeenCalledWith('FADE IN:');
    expect(button('✓ Copied!')).toBeTruthy();
    act(() => vi.advanceTimersByTime(1999));
    expect(button('✓ Copied!')).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(button('Copy all')).toBeTruthy();
  });

  it('shows nothing when the clipboard refuses', async () => {
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: async () => Promise.reject(new Error('denied')) } });
    const { ai } = await renderDialog();
    ai.answer(() => plainReply('FADE IN:'));
    await generate();
    fireEvent.click(button('Copy all'));
    await settle();
    expect(button('Copy all')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

it.each([
  ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
  ['×', () => fireEvent.click(button('×'))],
  ['Close', () => fireEvent.click(button('Close'))],
])('closes on %s when nothing runs', async (_name, act) => {
  const { onClose } = await renderDialog();
  act();
  expect(onClose).toHaveBeenCalledTimes(1);
});
