import { createEmptyHistoryState, type HistoryState } from '@lexical/history';
import {
  $createParagraphNode,
  $createTextNode,
  $getRoot,
  $getSelection,
  $isRangeSelection,
  $nodesOfType,
  createEditor,
  REDO_COMMAND,
  UNDO_COMMAND,
  type ElementNode,
  type LexicalEditor,
} from 'lexical';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeAiService, plainReply } from '../assistant/testSupport';
import { registerMarksAfterUndo } from './marksAfterUndo';
import { EntityNode, isEntityNode } from './nodes/EntityNode';
import { GhostNode } from './nodes/GhostNode';
import { EntityHighlighter } from './plugins/EntityHighlightPlugin';
import { registerGhostSuggestion } from './plugins/GhostSuggestion';
import { startUndoStep } from './undoStep';
import { registerWriterHistory } from './writerHistory';

// The chapter's undo history as the editor has it: changes of the same kind
// within a second make one step.
const mergeMs = 1000;
// The writer's pace within a burst of typing, and the pause between bursts.
const keyMs = 80;
const pauseMs = 2000;

const opening = Array.from({ length: 6 }, (_, index) => `Mara sailed past Saltgate at dawn ${index + 1}.`);

// Every name described anew, as each extraction result does.
const described = (round: number) => [
  { type: 'character', name: 'Mara', description: `Mara, round ${round}` },
  { type: 'location', name: 'Saltgate', description: `Saltgate, round ${round}` },
];

type OpenedChapter = ReturnType<typeof openedChapter>;

// The program's own updates around a burst of the writer's keys.
interface Background {
  paused(): void | Promise<void>;
  between(index: number): void | Promise<void>;
  stop(): void;
}

// A chapter as it is once opened: its names marked, its history started
// afresh. The rescan goes one paragraph per update, as on a busy machine.
function openedChapter() {
  const editor = createEditor({ nodes: [GhostNode, EntityNode], onError: (error) => { throw error; } });
  editor.update(
    () => $getRoot().clear().append(...opening.map((text) => $createParagraphNode().append($createTextNode(text)))),
    { discrete: true },
  );
  const highlighter = new EntityHighlighter(editor, 0);
  highlighter.names.addExtracted(described(0));
  highlighter.rescan();
  vi.runAllTimers();
  const history = createEmptyHistoryState();
  const stops = [registerWriterHistory(editor, history, mergeMs), registerMarksAfterUndo(editor, highlighter.names)];
  history.current = { editor, editorState: editor.getEditorState() };
  return { editor, history, highlighter, stop: () => stops.forEach((stop) => stop()) };
}

// Lets queued editor updates, a request's signing and the fake service's
// answer through; none of them waits on a timer.
const realSetTimeout = globalThis.setTimeout;
async function flush() {
  for (let i = 0; i < 10; i += 1) await new Promise((resolve) => queueMicrotask(() => realSetTimeout(resolve, 0)));
}

const text = (editor: LexicalEditor) => editor.getEditorState().read(() => $getRoot().getTextContent());

// The suggestions on display.
const suggestions = (editor: LexicalEditor) =>
  editor.getEditorState().read(() => $nodesOfType(GhostNode).map((ghost) => ghost.getSuggestion()));

// Every mark of the chapter as "name: description".
function marks(editor: LexicalEditor): string[] {
  return editor.getEditorState().read(() =>
    $getRoot()
      .getChildren<ElementNode>()
      .flatMap((block) => block.getChildren().filter(isEntityNode))
      .map((mark) => `${mark.getTextContent()}: ${mark.getDescription()}`),
  );
}

// The marks of the chapter's six paragraphs as the name map of round `round` makes them.
const marksOfRound = (round: number) => opening.flatMap(() => [`Mara: Mara, round ${round}`, `Saltgate: Saltgate, round ${round}`]);

function caretAtEndOf(editor: LexicalEditor, paragraph: number) {
  editor.update(() => $getRoot().getChildAtIndex<ElementNode>(paragraph)?.selectEnd(), { discrete: true });
}

function typeKey(editor: LexicalEditor, key: string) {
  editor.update(
    () => {
      const selection = $getSelection();
      if ($isRangeSelection(selection)) selection.insertText(key);
    },
    { discrete: true },
  );
}

// Types `keys` at the writer's pace, with `between(index)` run after each key.
function typeBurst(editor: LexicalEditor, keys: string, between: (index: number) => void = () => {}) {
  [...keys].forEach((key, index) => {
    typeKey(editor, key);
    between(index);
    vi.setSystemTime(Date.now() + keyMs);
  });
}

// Presses Ctrl+Z (or Ctrl+Shift+Z) until there is nothing left to take back
// (or bring back), and answers what the chapter shows after each press.
function pressAll(editor: LexicalEditor, history: HistoryState, command: typeof UNDO_COMMAND | typeof REDO_COMMAND) {
  const stack = () => (command === UNDO_COMMAND ? history.undoStack : history.redoStack);
  const shown: Array<{ text: string; marks: string[] }> = [];
  while (stack().length > 0 && shown.length < 30) {
    editor.dispatchCommand(command, undefined);
    // The undo is committed once the key's task is over.
    editor.read(() => {});
    vi.runAllTimers();
    shown.push({ text: text(editor), marks: marks(editor) });
  }
  return shown;
}

describe('the undo history follows only what the writer does', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('three bursts typed while rescans mark the names anew take three Ctrl+Z, each leaving the marks as the names make them', () => {
    const { editor, history, highlighter, stop } = openedChapter();
    const typed: string[] = [text(editor)];
    // Before each burst an extraction result describes every name anew; its
    // rescan runs one paragraph between each two keys of the burst.
    for (const [round, paragraph] of [[1, 0], [2, 2], [3, 4]]) {
      vi.setSystemTime(Date.now() + pauseMs);
      caretAtEndOf(editor, paragraph);
      highlighter.names.addExtracted(described(round));
      highlighter.rescan();
      typeBurst(editor, ' Then she slept.', () => vi.advanceTimersToNextTimer());
      vi.runAllTimers();
      typed.push(text(editor));
    }
    expect(marks(editor)).toEqual(marksOfRound(3));

    expect(pressAll(editor, history, UNDO_COMMAND)).toEqual(
      [typed[2], typed[1], typed[0]].map((shownText) => ({ text: shownText, marks: marksOfRound(3) })),
    );
    expect(pressAll(editor, history, REDO_COMMAND)).toEqual(
      [typed[1], typed[2], typed[3]].map((shownText) => ({ text: shownText, marks: marksOfRound(3) })),
    );
    stop();
  });

  // Updates the writer does not make, made by the program's own code between
  // the keys of a burst: `paused` runs before each burst, `between(index)`
  // after each key.
  it.each<[string, (chapter: OpenedChapter) => Background]>([
    [
      'a suggestion shown after the first key and removed at the next',
      ({ editor, history }) => {
        const ai = fakeAiService();
        // Each suggestion asked for in a pause comes once the writer types on.
        let answer: ((reply: Response) => void) | null = null;
        ai.answer(...Array.from({ length: 4 }, () => () => new Promise<Response>((resolve) => (answer = resolve))));
        const stopSuggestions = registerGhostSuggestion(editor, history);
        let typedBefore = false;
        return {
          async paused() {
            await vi.advanceTimersByTimeAsync(pauseMs);
            await flush();
            // A pause after typing asks for a suggestion.
            if (typedBefore) expect(answer).not.toBeNull();
            typedBefore = true;
          },
          async between(index) {
            if (index === 0 && answer !== null) {
              answer(plainReply('and woke.'));
              answer = null;
              await flush();
              expect(suggestions(editor)).toEqual([' and woke.']);
            }
            await flush();
          },
          stop: stopSuggestions,
        };
      },
    ],
    [
      'a rescan that finds the names as they are',
      ({ highlighter }) => ({
        paused() {
          vi.setSystemTime(Date.now() + pauseMs);
        },
        between() {
          highlighter.rescan();
          vi.runAllTimers();
        },
        stop() {},
      }),
    ],
  ])('%s, between the keys, cuts no burst in two', async (_name, background) => {
    const chapter = openedChapter();
    const { editor, history, stop } = chapter;
    const { paused, between, stop: stopBackground } = background(chapter);
    const typed: string[] = [text(editor)];
    for (const paragraph of [1, 1, 3]) {
      await paused();
      caretAtEndOf(editor, paragraph);
      for (const [index, key] of [...' Yes'].entries()) {
        typeKey(editor, key);
        await between(index);
        vi.setSystemTime(Date.now() + keyMs);
      }
      typed.push(text(editor));
    }
    expect(pressAll(editor, history, UNDO_COMMAND).map((shown) => shown.text)).toEqual([typed[2], typed[1], typed[0]]);
    await flush();
    stopBackground();
    stop();
  });

  it('a streamed answer is one step, and taking it back leaves the names as the rescan around it marked them', () => {
    const { editor, history, highlighter, stop } = openedChapter();
    const before = text(editor);
    caretAtEndOf(editor, 5);
    highlighter.names.addExtracted(described(1));
    highlighter.rescan();
    vi.advanceTimersToNextTimer();
    const step = startUndoStep(editor, history);
    for (const piece of [' The tide', ' came', ' in.']) {
      step.write(() => $getSelection()?.insertText(piece), { discrete: true });
      vi.setSystemTime(Date.now() + 300);
    }
    vi.runAllTimers();
    expect(text(editor)).toBe(`${before} The tide came in.`);
    expect(pressAll(editor, history, UNDO_COMMAND)).toEqual([{ text: before, marks: marksOfRound(1) }]);
    stop();
  });
});
