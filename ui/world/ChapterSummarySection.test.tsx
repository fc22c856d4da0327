import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeAiService, plainReply } from '../assistant/testSupport';
import { setTransport } from '../shell/bridge';
import { deferred, installRecordingBridge, makeChapter, makeProject } from '../shell/testBridge';
import type { ChapterMeta } from '../shell/types';
import { useProjectStore } from '../shell/useProjectStore';
import { ChapterSummarySection } from './ChapterSummarySection';

const documentOf = (text: string) =>
  JSON.stringify({ root: { type: 'root', children: [{ type: 'paragraph', children: text ? [{ type: 'text', text }] : [] }] } });

let bridge: ReturnType<typeof installRecordingBridge>;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  useProjectStore.setState({ activeProject: makeProject('p1', [makeChapter('c1', 0, { summary: 'Old brief.' })]), activeChapterId: 'c1' });
  bridge = installRecordingBridge({ load_chapter: () => documentOf('Mara waits at Saltgate.'), save_chapter_summary: () => null });
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  useProjectStore.setState(useProjectStore.getInitialState());
});

function Section() {
  const chapter = useProjectStore((state) => state.activeProject?.chapters[0]) as ChapterMeta;
  return <ChapterSummarySection projectId="p1" genre="Fantasy" chapter={chapter} />;
}

const box = () => screen.getByRole('textbox') as HTMLTextAreaElement;
const generate = () => act(async () => void fireEvent.click(screen.getByRole('button', { name: '✦ AI Generate' })));

describe('ChapterSummarySection', () => {
  it('makes a brief from the saved chapter and stores it', async () => {
    const ai = fakeAiService();
    const answer = deferred<Response>();
    ai.answer(() => answer.promise);
    render(<Section />);
    expect(box().value).toBe('Old brief.');

    await generate();
    expect(screen.getByRole('button', { name: 'Generating…' })).toHaveProperty('disabled', true);
    await act(async () => answer.resolve(plainReply('  EVENTS: Mara waits.  ')));
    await screen.findByRole('button', { name: '✦ AI Generate' });

    expect(bridge.callsOf('load_chapter')).toEqual([{ projectId: 'p1', chapterId: 'c1' }]);
    expect(ai.requests[0].messages[1].content).toBe('Genre: Fantasy\nChapter: "Title c1"\n\nMara waits at Saltgate.');
    expect(bridge.callsOf('save_chapter_summary')).toEqual([{ projectId: 'p1', chapterId: 'c1', summary: 'EVENTS: Mara waits.' }]);
    expect(box().value).toBe('EVENTS: Mara waits.');
    expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
    expect(screen.getByRole('button', { name: '✦ AI Generate' })).toHaveProperty('disabled', false);
  });

  type Ai = ReturnType<typeof fakeAiService>;
  it.each<[string, (ai: Ai) => void, string]>([
    ['a chapter without text, sending nothing', () => (bridge.handlers.load_chapter = () => ''), 'Chapter has no content to summarise yet.'],
    ['a failed request', (ai) => ai.answer(() => new Response('', { status: 500 })), 'Generation failed — please try again.'],
    ['an answer without a brief', (ai) => ai.answer(() => plainReply('   ')), 'Generation failed — please try again.'],
    [
      'a chapter that cannot be loaded',
      () =>
        (bridge.handlers.load_chapter = () => {
          throw new Error('Chapter not found');
        }),
      'Generation failed — please try again.',
    ],
  ])('keeps the stored brief after %s', async (_, arrange, message) => {
    const ai = fakeAiService();
    arrange(ai);
    render(<Section />);
    await generate();

    expect(await screen.findByText(message)).toBeTruthy();
    expect(box().value).toBe('Old brief.');
    expect(bridge.callsOf('save_chapter_summary')).toEqual([]);
    if (message.startsWith('Chapter has')) expect(ai.requests).toEqual([]);
    else expect(consoleError).toHaveBeenCalledWith('[Summary]', expect.anything());
  });

  it('saves a brief written by hand, and keeps the Save button when saving fails', async () => {
    render(<Section />);
    fireEvent.change(box(), { target: { value: 'My own words.' } });
    bridge.handlers.save_chapter_summary = () => {
      throw new Error('No space left on device');
    };
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Save' })));
    expect(screen.getByRole('button', { name: 'Save' })).toBeTruthy();

    bridge.handlers.save_chapter_summary = () => null;
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Save' })));
    expect(bridge.callsOf('save_chapter_summary').at(-1)).toEqual({ projectId: 'p1', chapterId: 'c1', summary: 'My own words.' });
    expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
    expect(box().value).toBe('My own words.');
  });

  it('takes up a brief stored elsewhere, dropping an unsaved edit and the error', async () => {
    bridge.handlers.load_chapter = () => '';
    render(<Section />);
    await generate();
    fireEvent.change(box(), { target: { value: 'Unsaved.' } });

    act(() => useProjectStore.getState().updateChapterWordCount('c1', 5));
    expect(box().value).toBe('Unsaved.');
    act(() =>
      useProjectStore.setState({ activeProject: makeProject('p1', [makeChapter('c1', 0, { summary: 'From the cork board.' })]) }),
    );
    expect(box().value).toBe('From the cork board.');
    expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
    expect(screen.queryByText('Chapter has no content to summarise yet.')).toBeNull();
  });

  // The section as the Bible tab shows it: for the open project's open
  // chapter, which the writer may change while an answer is on its way.
  function OpenChapterSection() {
    const project = useProjectStore((state) => state.activeProject)!;
    const chapterId = useProjectStore((state) => state.activeChapterId);
    const chapter = project.chapters.find((candidate) => candidate.id === chapterId)!;
    return <ChapterSummarySection projectId={project.id} genre={project.genre} chapter={chapter} />;
  }

  const twoChapters = () =>
    makeProject('p1', [makeChapter('c1', 0, { summary: 'Old brief.' }), makeChapter('c2', 1, { summary: 'Second brief.' })]);
  const leaveFor: Record<string, () => void> = {
    'another chapter': () => useProjectStore.setState({ activeChapterId: 'c2' }),
    'another project': () =>
      useProjectStore.setState({ activeProject: makeProject('p2', [makeChapter('c2', 0, { summary: 'Second brief.' })]), activeChapterId: 'c2' }),
  };

  it.each<[string, 'a brief' | 'a failure']>([
    ['another chapter', 'a brief'],
    ['another chapter', 'a failure'],
    ['another project', 'a brief'],
    ['another project', 'a failure'],
  ])('after a switch to %s, %s for the chapter left never shows in the open one', async (target, outcome) => {
    useProjectStore.setState({ activeProject: twoChapters(), activeChapterId: 'c1' });
    const ai = fakeAiService();
    const answer = deferred<Response>();
    ai.answer(() => answer.promise);
    render(<OpenChapterSection />);
    await generate();
    await vi.waitFor(() => expect(ai.requests).toHaveLength(1));

    act(() => leaveFor[target]());
    expect(box().value).toBe('Second brief.');
    await act(async () => answer.resolve(outcome === 'a brief' ? plainReply('EVENTS: Mara waits.') : new Response('', { status: 500 })));
    await act(async () => {});

    expect(box().value).toBe('Second brief.');
    expect(screen.queryByText('Generation failed — please try again.')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
    expect(screen.getByRole('button', { name: '✦ AI Generate' })).toHaveProperty('disabled', false);
    // The brief is stored with the chapter it was asked for, and only there.
    expect(bridge.callsOf('save_chapter_summary')).toEqual(
      outcome === 'a brief' ? [{ projectId: 'p1', chapterId: 'c1', summary: 'EVENTS: Mara waits.' }] : [],
    );
    if (target === 'another chapter') {
      act(() => useProjectStore.setState({ activeChapterId: 'c1' }));
      expect(box().value).toBe(outcome === 'a brief' ? 'EVENTS: Mara waits.' : 'Old brief.');
    }
  });

  it('shows each chapter its own brief on the way while the writer moves between them', async () => {
    useProjectStore.setState({ activeProject: twoChapters(), activeChapterId: 'c1' });
    const ai = fakeAiService();
    const answers = [deferred<Response>(), deferred<Response>()];
    ai.answer(() => answers[0].promise, () => answers[1].promise);
    render(<OpenChapterSection />);
    const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
    await generate();
    await vi.waitFor(() => expect(ai.requests).toHaveLength(1));

    act(() => useProjectStore.setState({ activeChapterId: 'c2' }));
    expect(button('✦ AI Generate').disabled).toBe(false);
    await generate();
    await vi.waitFor(() => expect(ai.requests).toHaveLength(2));
    act(() => useProjectStore.setState({ activeChapterId: 'c1' }));
    expect(button('Generating…').disabled).toBe(true);

    await act(async () => answers[0].resolve(plainReply('EVENTS: Mara waits.')));
    await screen.findByRole('button', { name: '✦ AI Generate' });
    act(() => useProjectStore.setState({ activeChapterId: 'c2' }));
    expect(button('Generating…').disabled).toBe(true);
    await act(async () => answers[1].resolve(plainReply('EVENTS: The storm breaks.')));
    await screen.findByRole('button', { name: '✦ AI Generate' });

    expect(bridge.callsOf('save_chapter_summary').map(({ chapterId, summary }) => [chapterId, summary])).toEqual([
      ['c1', 'EVENTS: Mara waits.'],
      ['c2', 'EVENTS: The storm breaks.'],
    ]);
  });

  it("keeps the next chapter's unsaved edit when a Save of the chapter left ends after the switch", async () => {
    useProjectStore.setState({ activeProject: twoChapters(), activeChapterId: 'c1' });
    const saved = deferred<null>();
    bridge.handlers.save_chapter_summary = () => saved.promise;
    render(<OpenChapterSection />);
    fireEvent.change(box(), { target: { value: 'My own words.' } });
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Save' })));

    act(() => useProjectStore.setState({ activeChapterId: 'c2' }));
    fireEvent.change(box(), { target: { value: 'Second, edited.' } });
    await act(async () => saved.resolve(null));

    expect(bridge.callsOf('save_chapter_summary')).toEqual([{ projectId: 'p1', chapterId: 'c1', summary: 'My own words.' }]);
    expect(box().value).toBe('Second, edited.');
    expect(screen.getByRole('button', { name: 'Save' })).toHaveProperty('disabled', false);
  });
});
