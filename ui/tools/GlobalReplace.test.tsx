import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { provideOpenChapterAccess } from '../editor/openChapterSync';
import { setTransport } from '../shell/bridge';
import { deferred, installRecordingBridge, makeChapter, makeProject } from '../shell/testBridge';
import { useProjectStore } from '../shell/useProjectStore';
import GlobalReplace, { previewHeading, replaceResultLine } from './GlobalReplace';
import type { ReplacePreviewItem } from './replaceTypes';

const project = makeProject('p1', [makeChapter('c1', 0), makeChapter('c2', 1)]);

beforeEach(() => {
  useProjectStore.setState(useProjectStore.getInitialState(), true);
  useProjectStore.setState({ activeProject: project });
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
});

const findField = () => screen.getByPlaceholderText('Search across all chapters…') as HTMLInputElement;
const replaceField = () => screen.getByPlaceholderText('Replacement text (leave empty to delete)…') as HTMLInputElement;
const caseBox = () => screen.getByLabelText('Case sensitive') as HTMLInputElement;
const previewButton = () => screen.getByRole('button', { name: /^(Preview|Searching…)$/ }) as HTMLButtonElement;
const replaceButton = () => screen.getByRole('button', { name: /^(Replace All|Replacing…)$/ }) as HTMLButtonElement;
const previewPanel = () => screen.queryByTestId('replace-preview');
const resultLine = () => screen.queryByTestId('replace-result')?.textContent ?? null;

const row = (id: string, count: number): ReplacePreviewItem => ({ chapter_id: id, chapter_title: `Title ${id}`, match_count: count });

function renderDialog() {
  const onClose = vi.fn();
  render(<GlobalReplace onClose={onClose} />);
  return onClose;
}

function type(field: HTMLInputElement, value: string) {
  fireEvent.change(field, { target: { value } });
}

// Lets the answers of the fake native side reach the dialog.
async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

describe('the texts of a preview and a replace', () => {
  it.each([
    [[row('c1', 1)], '1 match across 1 chapter'],
    [[row('c1', 3)], '3 matches across 1 chapter'],
    [[row('c1', 2), row('c2', 3)], '5 matches across 2 chapters'],
    [[row('c1', 0)], '0 matches across 1 chapter'],
  ])('preview %j reads %s', (rows, text) => {
    expect(previewHeading(rows)).toBe(text);
  });

  it.each([
    [1, 1, 'Replaced 1 occurrence across 1 chapter.'],
    [2, 1, 'Replaced 2 occurrences across 1 chapter.'],
    [0, 0, 'Replaced 0 occurrences across 0 chapters.'],
    [7, 3, 'Replaced 7 occurrences across 3 chapters.'],
  ])('%i occurrences in %i chapters read %s', (occurrences, chapters, text) => {
    expect(replaceResultLine({ occurrences_replaced: occurrences, chapters_modified: chapters })).toBe(text);
  });
});

describe('GlobalReplace', () => {
  it('opens empty with the Find field focused and both buttons disabled', () => {
    renderDialog();
    expect(screen.getByRole('heading').textContent).toBe('Find & Replace');
    expect(document.activeElement).toBe(findField());
    expect([findField().value, replaceField().value, caseBox().checked]).toEqual(['', '', false]);
    expect([previewButton().disabled, replaceButton().disabled]).toEqual([true, true]);
    expect(previewPanel()).toBeNull();
  });

  it.each([
    ['×', () => fireEvent.click(screen.getByRole('button', { name: '×' }))],
    ['Cancel', () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' }))],
    ['Escape anywhere', () => fireEvent.keyDown(window, { key: 'Escape' })],
  ])('closes on %s', (_name, act) => {
    const onClose = renderDialog();
    act();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on Escape also while a replace runs', () => {
    installRecordingBridge({ global_replace: () => new Promise(() => {}) });
    const onClose = renderDialog();
    type(findField(), 'AMG');
    fireEvent.click(replaceButton());
    expect(replaceButton().textContent).toBe('Replacing…');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('with no open project keeps both buttons disabled and Enter sends nothing', () => {
    useProjectStore.setState({ activeProject: null });
    const bridge = installRecordingBridge();
    renderDialog();
    type(findField(), 'AMG');
    fireEvent.keyDown(findField(), { key: 'Enter' });
    expect([previewButton().disabled, replaceButton().disabled]).toEqual([true, true]);
    expect(bridge.calls).toEqual([]);
  });

  it('a find text of spaces only keeps both buttons disabled', () => {
    const bridge = installRecordingBridge();
    renderDialog();
    type(findField(), '   ');
    fireEvent.keyDown(findField(), { key: 'Enter' });
    expect([previewButton().disabled, replaceButton().disabled]).toEqual([true, true]);
    expect(bridge.calls).toEqual([]);
  });

  it('sends the texts exactly as typed, leading spaces and an empty replacement included', async () => {
    const bridge = installRecordingBridge({
      preview_global_replace: () => [row('c1', 2)],
      global_replace: () => ({ chapters_modified: 1, occurrences_replaced: 2 }),
    });
    renderDialog();
    type(findField(), ' the AMG');
    fireEvent.click(caseBox());
    fireEvent.keyDown(replaceField(), { key: 'Enter' });
    await settle();
    fireEvent.click(replaceButton());
    await settle();

    expect(bridge.calls).toEqual([
      { cmd: 'preview_global_replace', args: { projectId: 'p1', find: ' the AMG', caseSensitive: true } },
      { cmd: 'global_replace', args: { projectId: 'p1', find: ' the AMG', replace: '', caseSensitive: true } },
    ]);
  });

  it('shows the matches per chapter in the order of the answer, with the total', async () => {
    installRecordingBridge({ preview_global_replace: () => [row('c2', 3), row('c1', 2)] });
    renderDialog();
    type(findField(), 'AMG');
    fireEvent.click(previewButton());
    expect(previewButton().textContent).toBe('Searching…');
    await settle();

    expect(previewButton().textContent).toBe('Preview');
    const lines = Array.from(previewPanel()!.querySelectorAll('li'), (item) => item.textContent);
    expect(screen.getByText('5 matches across 2 chapters')).toBeTruthy();
    expect(lines).toEqual(['Title c23×', 'Title c12×']);
    expect(replaceButton().disabled).toBe(false);
  });

  it('a preview that finds nothing disables Replace All until a field changes', async () => {
    installRecordingBridge({ preview_global_replace: () => [] });
    renderDialog();
    type(findField(), 'zeppelin');
    fireEvent.click(previewButton());
    await settle();

    expect(screen.getByText('No matches found.')).toBeTruthy();
    expect(replaceButton().disabled).toBe(true);
    type(replaceField(), 'x');
    expect(previewPanel()).toBeNull();
    expect(replaceButton().disabled).toBe(false);
  });

  it('a replace shows its result, hides the preview, and typing removes the result', async () => {
    installRecordingBridge({
      preview_global_replace: () => [row('c1', 2)],
      global_replace: () => ({ chapters_modified: 1, occurrences_replaced: 2 }),
    });
    renderDialog();
    type(findField(), 'AMG');
    fireEvent.click(previewButton());
    await settle();
    fireEvent.click(replaceButton());
    await settle();

    expect(previewPanel()).toBeNull();
    expect(resultLine()).toBe('Replaced 2 occurrences across 1 chapter.');
    type(findField(), 'AMGs');
    expect(resultLine()).toBeNull();
  });

  it('ticking Case sensitive after a preview removes the preview', async () => {
    installRecordingBridge({ preview_global_replace: () => [row('c1', 2)] });
    renderDialog();
    type(findField(), 'AMG');
    fireEvent.click(previewButton());
    await settle();
    expect(previewPanel()).not.toBeNull();
    fireEvent.click(caseBox());
    expect(previewPanel()).toBeNull();
  });

  it('does not need a preview before Replace All', async () => {
    const bridge = installRecordingBridge({ global_replace: () => ({ chapters_modified: 0, occurrences_replaced: 0 }) });
    renderDialog();
    type(findField(), 'AMG');
    fireEvent.click(replaceButton());
    await settle();
    expect(bridge.commands()).toEqual(['global_replace']);
    expect(resultLine()).toBe('Replaced 0 occurrences across 0 chapters.');
  });

  describe('a preview answer that no longer fits', () => {
    it('is ignored when the find text changed while it was on its way', async () => {
      const answer = deferred<ReplacePreviewItem[]>();
      installRecordingBridge({ preview_global_replace: () => answer.promise });
      renderDialog();
      type(findField(), 'AMG');
      fireEvent.click(previewButton());
      type(findField(), 'BMW');
      answer.resolve([row('c1', 4)]);
      await settle();
      expect(previewPanel()).toBeNull();
      expect(previewButton().textContent).toBe('Preview');
    });

    it('is ignored when it answers after a newer preview', async () => {
      const answers = [deferred<ReplacePreviewItem[]>(), deferred<ReplacePreviewItem[]>()];
      let next = 0;
      installRecordingBridge({ preview_global_replace: () => answers[next++].promise });
      renderDialog();
      type(findField(), 'AMG');
      fireEvent.keyDown(findField(), { key: 'Enter' });
      await settle();
      // Enter starts a preview even while one runs.
      fireEvent.keyDown(findField(), { key: 'Enter' });
      await settle();
      answers[1].resolve([row('c2', 1)]);
      await settle();
      answers[0].resolve([row('c1', 9)]);
      await settle();
      expect(screen.getByText('1 match across 1 chapter')).toBeTruthy();
    });

    it('is ignored when it answers after a replace', async () => {
      const previewAnswer = deferred<ReplacePreviewItem[]>();
      installRecordingBridge({
        preview_global_replace: () => previewAnswer.promise,
        global_replace: () => ({ chapters_modified: 1, occurrences_replaced: 1 }),
      });
      renderDialog();
      type(findField(), 'AMG');
      fireEvent.click(previewButton());
      fireEvent.click(replaceButton());
      await settle();
      previewAnswer.resolve([row('c1', 1)]);
      await settle();
      expect(previewPanel()).toBeNull();
      expect(resultLine()).toBe('Replaced 1 occurrence across 1 chapter.');
    });
  });

  it.each([
    ['preview', 'preview_global_replace', '[GlobalReplace] preview error:'],
    ['replace', 'global_replace', '[GlobalReplace] replace error:'],
  ])('a failed %s is only logged', async (kind, cmd, tag) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    installRecordingBridge({
      [cmd]: () => {
        throw new Error('Invalid project id');
      },
    });
    renderDialog();
    type(findField(), 'AMG');
    fireEvent.click(kind === 'preview' ? previewButton() : replaceButton());
    await settle();
    expect(error).toHaveBeenCalledWith(tag, 'Invalid project id');
    expect(previewPanel()).toBeNull();
    expect(resultLine()).toBeNull();
    expect([previewButton().textContent, replaceButton().textContent]).toEqual(['Preview', 'Replace All']);
  });

  describe('with the chapter editor open', () => {
    function fakeEditor({ unsaved = false } = {}) {
      const steps: string[] = [];
      const withdraw = provideOpenChapterAccess({
        async flush() {
          steps.push('flush');
          if (unsaved) throw 'Your latest changes could not be saved.';
        },
        async reload() {
          steps.push('reload');
        },
        lock: () => () => steps.push('unlock'),
      });
      return { steps, withdraw };
    }

    it('saves the open chapter first, replaces, then reads the chapter again', async () => {
      const editor = fakeEditor();
      const bridge = installRecordingBridge({
        preview_global_replace: () => {
          editor.steps.push('preview');
          return [row('c1', 1)];
        },
        global_replace: () => {
          editor.steps.push('replace');
          return { chapters_modified: 1, occurrences_replaced: 1 };
        },
      });
      renderDialog();
      type(findField(), 'AMG');
      fireEvent.click(previewButton());
      await settle();
      fireEvent.click(replaceButton());
      await settle();
      editor.withdraw();

      expect(editor.steps).toEqual(['flush', 'preview', 'flush', 'replace', 'reload', 'unlock']);
      expect(bridge.commands()).toEqual(['preview_global_replace', 'global_replace']);
    });

    it('replaces nothing while the open chapter cannot be saved', async () => {
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      const editor = fakeEditor({ unsaved: true });
      const bridge = installRecordingBridge({ global_replace: () => ({ chapters_modified: 1, occurrences_replaced: 1 }) });
      renderDialog();
      type(findField(), 'AMG');
      fireEvent.click(replaceButton());
      await settle();
      editor.withdraw();

      expect(bridge.calls).toEqual([]);
      expect(error).toHaveBeenCalledWith('[GlobalReplace] replace error:', 'Your latest changes could not be saved.');
      expect(resultLine()).toBeNull();
    });
  });
});
