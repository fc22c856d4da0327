import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../shell/bridge';
import { useProjectStore } from '../shell/useProjectStore';
import ChapterEditor from './ChapterEditor';
import SprintMode, { controlsHideMs } from './SprintMode';

function openChapterWithWords(wordCount: number) {
  useProjectStore.setState({
    activeProject: {
      id: 'p1',
      title: 'Book',
      genre: 'Novel',
      created_at: '',
      updated_at: '',
      chapters: [
        { id: 'c0', title: 'One', order: 0, word_count: 99, created_at: '', updated_at: '' },
        { id: 'c1', title: 'Two', order: 1, word_count: wordCount, created_at: '', updated_at: '' },
      ],
    },
    activeChapterId: 'c1',
  });
}

function setWords(wordCount: number) {
  act(() => useProjectStore.getState().updateChapterWordCount('c1', wordCount));
}

function startSprint(goalField: string) {
  const field = screen.getByLabelText('Word count goal');
  fireEvent.change(field, { target: { value: goalField } });
  fireEvent.click(screen.getByRole('button', { name: 'Start Sprint' }));
}

beforeEach(() => {
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
});

afterEach(() => {
  cleanup();
  setTransport(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
  useProjectStore.setState({ activeProject: null, activeChapterId: null });
});

describe('the sprint setup', () => {
  it('asks for a goal of 500 with the field focused and selected', () => {
    render(<SprintMode startWords={0} onExit={() => {}} />);
    expect(screen.getByRole('heading', { name: 'Sprint Mode' })).toBeTruthy();
    expect(screen.getByText('Set a word goal, then write without distraction.')).toBeTruthy();
    const field = screen.getByLabelText('Word count goal') as HTMLInputElement;
    expect(field.value).toBe('500');
    expect(document.activeElement).toBe(field);
  });

  it.each(['Escape', 'F11'])('%s while the dialog is open ends sprint mode without starting it', (key) => {
    const onExit = vi.fn();
    render(<SprintMode startWords={0} onExit={onExit} />);
    const event = new KeyboardEvent('keydown', { key, cancelable: true });
    window.dispatchEvent(event);
    expect(onExit).toHaveBeenCalledTimes(1);
    expect(event.defaultPrevented).toBe(true);
  });

  it('Cancel ends sprint mode', () => {
    const onExit = vi.fn();
    render(<SprintMode startWords={0} onExit={onExit} />);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onExit).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['0', '0 / 1 words'],
    ['-5', '0 / 1 words'],
    ['', '0 / 1 words'],
    ['250000', '0 / 100,000 words'],
    ['1200', '0 / 1,200 words'],
  ])('a goal field of %j starts the sprint as %j', (field, shown) => {
    openChapterWithWords(0);
    render(<SprintMode startWords={0} onExit={() => {}} />);
    startSprint(field);
    expect(screen.getByTestId('sprint-count').textContent).toBe(shown);
  });

  it('Enter in the field starts the sprint, and goes no further than the field', () => {
    render(<SprintMode startWords={0} onExit={() => {}} />);
    const notCancelled = fireEvent.keyDown(screen.getByLabelText('Word count goal'), { key: 'Enter' });
    expect(screen.getByTestId('sprint-progress')).toBeTruthy();
    expect(notCancelled).toBe(false);
  });

  it.each<[string, () => void]>([
    ['Start Sprint', () => fireEvent.click(screen.getByRole('button', { name: 'Start Sprint' }))],
    ['Enter', () => fireEvent.keyDown(screen.getByLabelText('Word count goal'), { key: 'Enter' })],
  ])('%s hands the keyboard to the chapter editor', async (_name, start) => {
    setTransport(async (cmd) => ({ ok: cmd === 'load_chapter' ? '' : null }));
    openChapterWithWords(0);
    render(
      <>
        <ChapterEditor sprintMode />
        <SprintMode startWords={0} onExit={() => {}} />
      </>,
    );
    const editor = screen.getByTestId('chapter-editor');
    await waitFor(() => expect(editor.getAttribute('contenteditable')).toBe('true'));
    expect(document.activeElement).toBe(screen.getByLabelText('Word count goal'));
    start();
    await waitFor(() => expect(document.activeElement).toBe(editor));
  });
});

describe('sprint progress', () => {
  it('counts the words the active chapter gained since the sprint began', () => {
    openChapterWithWords(1200);
    render(<SprintMode startWords={1200} onExit={() => {}} />);
    startSprint('500');

    setWords(1150);
    expect(screen.getByTestId('sprint-count').textContent).toBe('0 / 500 words');
    expect(screen.getByTestId('sprint-progress-fill').style.width).toBe('0%');

    setWords(1450);
    expect(screen.getByTestId('sprint-count').textContent).toBe('250 / 500 words');
    expect(screen.getByTestId('sprint-progress-fill').style.width).toBe('50%');

    setWords(1700);
    expect(screen.getByTestId('sprint-count').textContent).toBe('Goal reached! Keep going…');
    const fill = screen.getByTestId('sprint-progress-fill');
    expect(fill.style.width).toBe('100%');
    expect(fill.className).toContain('bg-emerald-500');
  });

  it('the exit button ends the sprint', () => {
    const onExit = vi.fn();
    render(<SprintMode startWords={0} onExit={onExit} />);
    startSprint('10');
    // The label keeps two spaces on each side of the dot, which an
    // accessible name would fold into one.
    const exit = screen.getAllByRole('button').find((button) => button.textContent === 'Exit Sprint  ·  Esc');
    fireEvent.click(exit!);
    expect(onExit).toHaveBeenCalledTimes(1);
  });

  it('hides the controls 3 s after the last mouse move or key press and shows them on the next', () => {
    vi.useFakeTimers();
    render(<SprintMode startWords={0} onExit={() => {}} />);
    startSprint('10');
    const bar = () => screen.getByTestId('sprint-progress').className;
    const player = () => screen.getByTestId('ambient-sound-player').className;

    act(() => vi.advanceTimersByTime(controlsHideMs - 1));
    expect(bar()).toContain('opacity-100');
    act(() => vi.advanceTimersByTime(1));
    expect(bar()).toContain('opacity-0');
    expect(player()).toContain('pointer-events-none');

    fireEvent.mouseMove(window);
    expect(bar()).toContain('opacity-100');
    act(() => vi.advanceTimersByTime(2000));
    fireEvent.keyDown(window, { key: 'a' });
    act(() => vi.advanceTimersByTime(2000));
    expect(bar()).toContain('opacity-100');
    act(() => vi.advanceTimersByTime(1000));
    expect(player()).toContain('opacity-0');
  });
});
