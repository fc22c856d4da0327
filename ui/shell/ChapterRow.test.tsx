import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from './bridge';
import ChapterRow from './ChapterRow';
import { collectUnhandledRejections, installRecordingBridge, makeChapter, makeProject } from './testBridge';
import type { ChapterMeta } from './types';
import { useProjectStore } from './useProjectStore';

const initialProjectState = useProjectStore.getState();
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
});

const chapters = [makeChapter('a', 0, { title: 'Arrival' }), makeChapter('b', 1, { title: 'Departure' })];

beforeEach(() => {
  useProjectStore.setState(initialProjectState, true);
  useProjectStore.setState({ activeProject: makeProject('p1', chapters), activeChapterId: 'a' });
});

// Renders the rows as the sidebar does, from the store, so a change the
// store makes shows.
function Rows() {
  const project = useProjectStore((state) => state.activeProject);
  const activeChapterId = useProjectStore((state) => state.activeChapterId);
  return (
    <>
      {project?.chapters.map((chapter) => (
        <ChapterRow key={chapter.id} chapter={chapter} isActive={chapter.id === activeChapterId} />
      ))}
    </>
  );
}

function renderRow(chapter: ChapterMeta) {
  return render(<ChapterRow chapter={chapter} isActive={false} />);
}

const field = () => screen.getByRole('textbox') as HTMLInputElement;
const startEditing = (index = 0) => fireEvent.click(screen.getAllByRole('button', { name: 'Rename chapter' })[index]);
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe('ChapterRow display', () => {
  it.each<[number, string]>([
    [0, 'Arrival'],
    [1, 'Arrival1w'],
    [1234, 'Arrival1,234w'],
  ])('with %i words reads "%s"', (count, text) => {
    renderRow(makeChapter('a', 0, { title: 'Arrival', word_count: count }));
    expect(screen.getByText('Arrival').closest('[data-chapter-id]')!.textContent).toBe(text);
  });

  it('activates its chapter on a click', () => {
    installRecordingBridge();
    render(<Rows />);
    fireEvent.click(screen.getByText('Departure'));
    expect(useProjectStore.getState().activeChapterId).toBe('b');
  });
});

describe('retitling', () => {
  it.each<[string, string, () => void, { chapterId: string; title: string }[], string]>([
    ['a padded title and Enter', '  The Crossing  ', () => fireEvent.keyDown(field(), { key: 'Enter' }), [{ chapterId: 'a', title: 'The Crossing' }], 'The Crossing'],
    ['a new title and a blur', 'The Crossing', () => fireEvent.blur(field()), [{ chapterId: 'a', title: 'The Crossing' }], 'The Crossing'],
    ['the same title after trimming', ' Arrival ', () => fireEvent.keyDown(field(), { key: 'Enter' }), [], 'Arrival'],
    ['a blank title', '   ', () => fireEvent.keyDown(field(), { key: 'Enter' }), [], 'Arrival'],
    ['Escape', 'The Crossing', () => fireEvent.keyDown(field(), { key: 'Escape' }), [], 'Arrival'],
    [
      'Enter followed by a blur',
      'The Crossing',
      () => {
        const input = field();
        fireEvent.keyDown(input, { key: 'Enter' });
        fireEvent.blur(input);
      },
      [{ chapterId: 'a', title: 'The Crossing' }],
      'The Crossing',
    ],
  ])('with %s', async (_, typed, finish, sent, shown) => {
    const bridge = installRecordingBridge({ rename_chapter: () => null });
    render(<Rows />);
    startEditing();
    fireEvent.change(field(), { target: { value: typed } });
    finish();
    await settle();

    expect(bridge.callsOf('rename_chapter').map(({ chapterId, title }) => ({ chapterId, title }))).toEqual(sent);
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(screen.getAllByText(/Arrival|The Crossing/).map((element) => element.textContent)).toEqual([shown]);
    // Editing again starts from the title now shown.
    startEditing();
    expect(field().value).toBe(shown);
  });

  it('neither activates the chapter nor ends editing on clicks into the field', () => {
    installRecordingBridge();
    render(<Rows />);
    startEditing(1);
    fireEvent.click(field());
    expect(field().value).toBe('Departure');
    expect(useProjectStore.getState().activeChapterId).toBe('a');
  });

  it('keeps the old title when the command fails', async () => {
    const rejections = collectUnhandledRejections();
    try {
      installRecordingBridge({ rename_chapter: () => { throw 'Permission denied (os error 13)'; } });
      render(<Rows />);
      startEditing();
      fireEvent.change(field(), { target: { value: 'The Crossing' } });
      fireEvent.keyDown(field(), { key: 'Enter' });
      await settle();
      expect(screen.getByText('Arrival')).toBeTruthy();
      expect(rejections.reasons).toEqual(['Permission denied (os error 13)']);
    } finally {
      rejections.restore();
    }
  });
});

describe('deleting', () => {
  const bin = (index = 0) => screen.getAllByRole('button', { name: 'Delete chapter' })[index];

  it.each<[string, boolean, string[], string]>([
    ['yes deletes it without activating it, and the next chapter becomes active', true, ['a'], 'b'],
    ['no (Cancel or Escape) keeps it', false, [], 'a'],
  ])('the bin asks first, naming the chapter; %s', async (_name, answer, deleted, active) => {
    const bridge = installRecordingBridge({ delete_chapter: () => null });
    const asked = vi.spyOn(window, 'confirm').mockReturnValue(answer);
    render(<Rows />);
    await act(async () => fireEvent.click(bin()));
    expect(asked.mock.calls).toEqual([['Delete the chapter "Arrival" and all its text?']]);
    await settle();
    expect(bridge.callsOf('delete_chapter')).toEqual(deleted.map((chapterId) => ({ projectId: 'p1', chapterId })));
    expect(screen.queryByText('Arrival') === null).toBe(answer);
    expect(useProjectStore.getState().activeChapterId).toBe(active);
  });

  it('leaves the only chapter in place', async () => {
    const rejections = collectUnhandledRejections();
    try {
      vi.spyOn(window, 'confirm').mockReturnValue(true);
      useProjectStore.setState({ activeProject: makeProject('p1', [chapters[0]]) });
      installRecordingBridge({ delete_chapter: () => { throw 'Cannot delete the only chapter'; } });
      render(<Rows />);
      fireEvent.click(bin());
      await settle();
      expect(screen.getByText('Arrival')).toBeTruthy();
      expect(rejections.reasons).toEqual(['Cannot delete the only chapter']);
    } finally {
      rejections.restore();
    }
  });
});
