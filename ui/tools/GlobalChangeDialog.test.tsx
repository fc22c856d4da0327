import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeAiService, plainReply } from '../assistant/testSupport';
import { setTransport } from '../shell/bridge';
import { deferred, installRecordingBridge, makeChapter, makeProject } from '../shell/testBridge';
import type { ProjectMeta } from '../shell/types';
import { useProjectStore } from '../shell/useProjectStore';
import GlobalChangeDialog from './GlobalChangeDialog';
import { chapterDocument } from './testSupport';

const twoChapters = makeProject('p1', [makeChapter('a', 0), makeChapter('b', 1)]);

beforeEach(() => {
  useProjectStore.setState(useProjectStore.getInitialState(), true);
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const instructionField = () => screen.getByLabelText('What should change?') as HTMLTextAreaElement;
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const buttonNames = () => screen.getAllByRole('button').map((element) => element.textContent);
const rows = () => screen.getAllByTestId('global-change-row') as HTMLLabelElement[];
const doneLines = () =>
  Array.from(screen.getByTestId('global-change-done').querySelectorAll('p:not([aria-hidden])'), (line) => line.textContent);
const ticks = () => rows().map((row) => (row.querySelector('input') as HTMLInputElement).checked);

const answer = (...pairs: Array<[string, string]>) => () =>
  plainReply(JSON.stringify({ changes: pairs.map(([find, replace]) => ({ find, replace })) }));

async function settle() {
  await act(async () => {
    for (let round = 0; round < 5; round += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

// The AI requests are signed first, which takes a moment of its own; these
// wait for the run to end rather than for a fixed number of turns.
async function scanned() {
  await waitFor(() => expect(screen.queryByText('Scanning manuscript…')).toBeNull());
}

async function applied() {
  await waitFor(() => expect(screen.queryByText('Applying changes…')).toBeNull());
}

function renderDialog(project: ProjectMeta | null = twoChapters) {
  useProjectStore.setState({ activeProject: project });
  const onClose = vi.fn();
  render(<GlobalChangeDialog onClose={onClose} />);
  return onClose;
}

function typeInstruction(text: string) {
  fireEvent.change(instructionField(), { target: { value: text } });
}

// A dialog in review: each chapter proposes the given pairs.
async function reviewWith(...answers: Array<() => Response>) {
  const bridge = installRecordingBridge({
    load_chapter: ({ chapterId }) => chapterDocument(`Chapter ${chapterId} text`),
    global_replace: () => ({ chapters_modified: 1, occurrences_replaced: 1 }),
  });
  const ai = fakeAiService();
  ai.answer(...answers);
  const onClose = renderDialog(makeProject('p1', answers.map((_, index) => makeChapter(`c${index}`, index))));
  typeInstruction('Marcus drives a BMW M5');
  fireEvent.click(button('Scan Manuscript'));
  await scanned();
  return { bridge, ai, onClose };
}

describe('GlobalChangeDialog before a scan', () => {
  it('asks for the instruction, with the examples as placeholder', () => {
    renderDialog();
    expect(screen.getByRole('heading').textContent).toBe('✦AI Global Change');
    expect(document.activeElement).toBe(instructionField());
    expect(instructionField().rows).toBe(4);
    expect(instructionField().placeholder).toBe(
      'Examples:\n• Marcus drives a BMW M5, not a Mercedes-AMG. Fix all mentions.\n• Elena\'s eyes are now green, not blue.\n• The city is called "New Meridian" now, not "Meridian City".',
    );
    expect(screen.getByText('⌘↵ to scan')).toBeTruthy();
    expect(
      screen.getByText(
        'Describe what needs to change across your entire manuscript. The AI will find every relevant phrase and show you exactly what it plans to change before touching anything.',
      ),
    ).toBeTruthy();
    expect(buttonNames()).toEqual(['×', 'Cancel', 'Scan Manuscript']);
  });

  it.each<[string, ProjectMeta | null, string, boolean]>([
    ['a blank instruction', twoChapters, '  \n ', true],
    ['no open project', null, 'Rename the city', true],
    ['an instruction and a project', twoChapters, 'Rename the city', false],
  ])('Scan Manuscript with %s', (_name, project, text, disabled) => {
    const bridge = installRecordingBridge();
    renderDialog(project);
    typeInstruction(text);
    expect(button('Scan Manuscript').disabled).toBe(disabled);
    fireEvent.keyDown(instructionField(), { key: 'Enter', ctrlKey: true });
    if (disabled) expect(bridge.calls).toEqual([]);
  });

  it.each([
    ['Ctrl+Enter', { ctrlKey: true }, true],
    ['Cmd+Enter', { metaKey: true }, true],
    ['Enter alone', {}, false],
  ])('%s: scan starts %s', (_name, modifiers, starts) => {
    installRecordingBridge({ load_chapter: () => new Promise(() => {}) });
    renderDialog();
    typeInstruction('Rename the city');
    const event = fireEvent.keyDown(instructionField(), { key: 'Enter', ...modifiers });
    expect(screen.queryByText('Scanning manuscript…') !== null).toBe(starts);
    // A scan key inserts no line break.
    expect(event).toBe(!starts);
  });
});

describe('scanning', () => {
  it('shows the chapter being examined and sends the trimmed instruction', async () => {
    const loads = [deferred<string>(), deferred<string>()];
    let next = 0;
    installRecordingBridge({ load_chapter: () => loads[next++].promise });
    const ai = fakeAiService();
    ai.answer(answer(), answer());
    renderDialog();
    typeInstruction('  Rename the city  ');
    fireEvent.click(button('Scan Manuscript'));
    expect(screen.getByText('Scanning manuscript…')).toBeTruthy();
    expect(screen.getByText('Chapter 0 of 2')).toBeTruthy();
    await settle();
    expect(screen.getByText('Chapter 1 of 2')).toBeTruthy();
    expect(buttonNames()).toEqual(['×', 'Cancel']);

    loads[0].resolve(chapterDocument('Meridian City'));
    await screen.findByText('Chapter 2 of 2');
    expect(ai.requests[0].messages[1].content.split('\n')[0]).toBe('Change to apply: "Rename the city"');
    loads[1].resolve('');
    await scanned();
    expect(screen.getByText('No relevant mentions found.')).toBeTruthy();
  });

  it.each(['Cancel', '×'])('%s closes the dialog and no further chapter is sent', async (name) => {
    const firstLoad = deferred<string>();
    const bridge = installRecordingBridge({ load_chapter: () => firstLoad.promise });
    const ai = fakeAiService();
    ai.answer(answer(['Meridian City', 'New Meridian']));
    const onClose = renderDialog();
    typeInstruction('Rename the city');
    fireEvent.click(button('Scan Manuscript'));
    await settle();
    fireEvent.click(button(name));
    expect(onClose).toHaveBeenCalledTimes(1);

    // The chapter already loaded is still asked about (its request is signed first, which can
    // take longer than a few turns on a busy machine); nothing after it is.
    firstLoad.resolve(chapterDocument('Meridian City'));
    await waitFor(() => expect(ai.requests).toHaveLength(1));
    await settle();
    expect(bridge.callsOf('load_chapter')).toHaveLength(1);
    expect(ai.requests).toHaveLength(1);
  });

  it('a project without chapters goes straight to review without proposals', async () => {
    installRecordingBridge();
    renderDialog(makeProject('p1', []));
    typeInstruction('Rename the city');
    fireEvent.click(button('Scan Manuscript'));
    await settle();
    expect(screen.getByText('No relevant mentions found.')).toBeTruthy();
    expect(screen.getByText("The AI didn't find any phrases matching your instruction across the manuscript.")).toBeTruthy();
    expect(buttonNames()).toEqual(['×', 'Cancel', 'Close']);
  });
});

describe('review', () => {
  it.each([
    [[['the AMG', 'the BMW M5']] as Array<[string, string]>, 'Found 1 phrase to change across the manuscript. Deselect any you want to keep.', 'Apply 1 Change', false],
    [
      [
        ['the AMG', 'the BMW M5'],
        ['his AMG', 'his BMW'],
      ] as Array<[string, string]>,
      'Found 2 phrases to change across the manuscript. Deselect any you want to keep.',
      'Apply 2 Changes',
      true,
    ],
  ])('with proposals %j', async (pairs, found, apply, selectButton) => {
    await reviewWith(answer(...pairs));
    expect(screen.getByTestId('global-change-found').textContent).toBe(found);
    expect(button(apply).disabled).toBe(false);
    expect(screen.queryByRole('button', { name: 'Deselect all' }) !== null).toBe(selectButton);
    expect(rows().map((row) => row.textContent)).toEqual(pairs.map(([find, replace]) => `${find}→${replace}`));
    expect(
      screen.getByText(
        '⚠ Changes apply globally across all chapters. This cannot be undone automatically — make sure you\'re happy before applying.',
      ),
    ).toBeTruthy();
    expect(button('← Change instruction')).toBeTruthy();
  });

  it('keeps the first replacement of a phrase proposed by two chapters', async () => {
    await reviewWith(answer(['the AMG', 'the BMW M5']), answer(['the AMG', 'the Porsche'], ['AMG', 'BMW']));
    expect(rows().map((row) => row.textContent)).toEqual(['the AMG→the BMW M5', 'AMG→BMW']);
  });

  it('deselects and selects all, and a click on a row toggles it', async () => {
    await reviewWith(answer(['the AMG', 'the BMW M5'], ['his AMG', 'his BMW'], ['AMG', 'BMW']));
    fireEvent.click(button('Deselect all'));
    expect(ticks()).toEqual([false, false, false]);
    expect(button('Apply 0 Changes').disabled).toBe(true);

    fireEvent.click(button('Select all'));
    expect(ticks()).toEqual([true, true, true]);
    fireEvent.click(rows()[0]);
    fireEvent.click(rows()[2].querySelector('input')!);
    expect(ticks()).toEqual([false, true, false]);
    expect(rows()[0].className).toContain('opacity-40');
    expect(button('Apply 1 Change').disabled).toBe(false);
    // With something deselected, the button selects everything again.
    expect(button('Select all')).toBeTruthy();
  });

  it('"← Change instruction" goes back with the instruction kept, and the next scan starts all selected', async () => {
    const pairs: Array<[string, string]> = [
      ['the AMG', 'the BMW M5'],
      ['his AMG', 'his BMW'],
    ];
    const { ai } = await reviewWith(answer(...pairs));
    ai.answer(answer(...pairs));
    fireEvent.click(rows()[0]);
    fireEvent.click(button('← Change instruction'));
    expect(instructionField().value).toBe('Marcus drives a BMW M5');
    fireEvent.click(button('Scan Manuscript'));
    await scanned();
    expect(ticks()).toEqual([true, true]);
  });
});

describe('applying', () => {
  it('applies the selected changes in order, and counts each one that answered', async () => {
    // After AMG → BMW M5 the second phrase finds nothing left; it still counts.
    const answers: Record<string, unknown> = {
      AMG: { chapters_modified: 2, occurrences_replaced: 3 },
      'the AMG': { chapters_modified: 0, occurrences_replaced: 0 },
    };
    const { bridge } = await reviewWith(answer(['AMG', 'BMW M5'], ['his AMG', 'his BMW'], ['the AMG', 'the BMW M5']));
    bridge.handlers.global_replace = ({ find }) => answers[find as string];
    fireEvent.click(rows()[1]);
    fireEvent.click(button('Apply 2 Changes'));

    expect(screen.getByText('Applying changes…')).toBeTruthy();
    expect(buttonNames()).toEqual(['×']);
    await applied();

    expect(bridge.callsOf('global_replace')).toEqual([
      { projectId: 'p1', find: 'AMG', replace: 'BMW M5', caseSensitive: false },
      { projectId: 'p1', find: 'the AMG', replace: 'the BMW M5', caseSensitive: false },
    ]);
    expect(doneLines()).toEqual([
      'Changes applied',
      '2 phrases replaced throughout the manuscript.',
      'Reload any open chapters to see the updated text.',
    ]);
    expect(buttonNames()).toEqual(['×', 'Close']);
  });

  it.each<[string, Record<string, () => unknown>, string]>([
    ['one that answered', { AMG: () => ({ chapters_modified: 1, occurrences_replaced: 1 }) }, '1 phrase replaced throughout the manuscript.'],
    [
      'one that failed',
      {
        AMG: () => {
          throw new Error('No space left on device');
        },
      },
      '0 phrases replaced throughout the manuscript.',
    ],
  ])('a single change, %s', async (_name, answers, line) => {
    const { bridge } = await reviewWith(answer(['AMG', 'BMW']));
    bridge.handlers.global_replace = ({ find }) => answers[find as string]();
    fireEvent.click(button('Apply 1 Change'));
    await applied();
    expect(doneLines()[1]).toBe(line);
  });

  it('shows the progress of a running apply', async () => {
    const held = deferred<unknown>();
    const { bridge } = await reviewWith(answer(['AMG', 'BMW'], ['Meridian', 'New Meridian']));
    bridge.handlers.global_replace = () => held.promise;
    fireEvent.click(button('Apply 2 Changes'));
    await settle();
    expect(screen.getByText('1 of 2 phrases replaced')).toBeTruthy();
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('1');
  });
});

describe('Escape', () => {
  async function inState(state: string) {
    const held = deferred<unknown>();
    const { bridge, onClose } = await reviewWith(answer(['AMG', 'BMW']));
    if (state === 'applying' || state === 'done') {
      if (state === 'applying') bridge.handlers.global_replace = () => held.promise;
      fireEvent.click(button('Apply 1 Change'));
      if (state === 'done') await applied();
      else await settle();
    }
    return onClose;
  }

  it.each([
    ['review', 1],
    ['applying', 0],
    ['done', 1],
  ])('in %s closes the dialog %i time(s)', async (state, closes) => {
    const onClose = await inState(state);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(closes);
  });

  it.each([
    ['idle', false, 1],
    ['scanning', true, 0],
  ])('in %s (scanning: %s) closes the dialog %i time(s)', (_state, scanning, closes) => {
    installRecordingBridge({ load_chapter: () => new Promise(() => {}) });
    const onClose = renderDialog();
    if (scanning) {
      typeInstruction('Rename the city');
      fireEvent.click(button('Scan Manuscript'));
    }
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(closes);
  });
});
