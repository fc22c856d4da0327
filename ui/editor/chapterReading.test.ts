import {
  $createLineBreakNode,
  $createParagraphNode,
  $createTabNode,
  $createTextNode,
  $getRoot,
  createEditor,
  TextNode,
  type EditorState,
  type LexicalNode,
} from 'lexical';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { readChapterSave, readChapterSaveInSlices, type ChapterSave } from './chapterReading';
import { countWords } from './chapterText';
import { withoutGhosts } from './documentJson';
import { createEntityNode, EntityNode } from './nodes/EntityNode';
import { createGhostNode, GhostNode } from './nodes/GhostNode';

// What a save stored and counted before the chapter was read in slices: the
// editor's own JSON without suggestions, and the root's text content.
function wholeReading(state: EditorState): ChapterSave {
  const json = state.toJSON();
  const text = state.read(() => $getRoot().getTextContent());
  return { content: JSON.stringify({ ...json, root: withoutGhosts(json.root) }), text, wordCount: countWords(text) };
}

type Block = Array<() => LexicalNode>;

const text = (value: string, ...formats: Array<'bold' | 'italic' | 'underline'>) => () => {
  const node = $createTextNode(value);
  for (const format of formats) node.toggleFormat(format);
  return node;
};
const entity = (name: string, type = 'character', description?: string) => () =>
  createEntityNode(name, type, description);
const ghost = (suggestion: string) => () => createGhostNode(suggestion);
const lineBreak = () => () => $createLineBreakNode();
const tab = () => () => $createTabNode();

function stateOf(blocks: Block[]): EditorState {
  const editor = createEditor({ nodes: [GhostNode, EntityNode], onError: (error) => { throw error; } });
  editor.update(
    () => {
      const root = $getRoot().clear();
      for (const block of blocks) root.append($createParagraphNode().append(...block.map((make) => make())));
    },
    { discrete: true },
  );
  return editor.getEditorState();
}

const chapters: Array<[string, Block[]]> = [
  ['no blocks at all', []],
  ['one empty paragraph', [[]]],
  [
    'names, suggestions, line breaks, tabs and formats',
    [
      [text('  Mara '), entity('Mara', 'character', 'A smuggler'), text(' came home', 'bold'), ghost(' to the sea.')],
      [],
      [entity('Kestrel Bay', 'location')],
      [text('Line one'), lineBreak(), text('line two', 'italic', 'underline'), tab(), text('after a tab  ')],
      [ghost('only a suggestion')],
      [text('Quotes " and \\ and $& and $1 and \u0000 stay as written: café, 東京, «words»')],
      [],
    ],
  ],
];

// Each slice reads a single block: the clock moves on by more than a slice
// at every look.
function oneBlockPerSlice(): void {
  let now = 0;
  vi.spyOn(performance, 'now').mockImplementation(() => (now += 1000));
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('reading a chapter', () => {
  it.each(chapters)('gives what a whole reading gave: %s', async (_, blocks) => {
    const expected = wholeReading(stateOf(blocks));

    expect(readChapterSave(stateOf(blocks))).toEqual(expected);

    vi.useFakeTimers();
    oneBlockPerSlice();
    const sliced = vi.fn();
    readChapterSaveInSlices(stateOf(blocks), sliced).start();
    await vi.runAllTimersAsync();
    expect(sliced.mock.calls).toEqual([[expected]]);
  });

  it('reads a long chapter in slices, one task each, and gives the same in the end', async () => {
    vi.useFakeTimers();
    oneBlockPerSlice();
    const blocks: Block[] = Array.from({ length: 5 }, (_, index) => [text(`Block ${index} `), entity('Mara')]);
    const state = stateOf(blocks);
    const done = vi.fn();
    const textsWritten = vi.spyOn(TextNode.prototype, 'exportJSON');
    readChapterSaveInSlices(state, done).start();
    // The first block is read in the task that starts; each other in one of its own.
    expect(vi.getTimerCount()).toBe(1);
    for (let slice = 1; slice <= 5; slice += 1) {
      expect(textsWritten).toHaveBeenCalledTimes(slice);
      expect(done).not.toHaveBeenCalled();
      await vi.advanceTimersToNextTimerAsync();
    }
    // The document is put together and handed on in a task after the last slice.
    expect(textsWritten).toHaveBeenCalledTimes(5);
    expect(done.mock.calls).toEqual([[wholeReading(state)]]);
  });

  it('finishes a sliced reading at once when asked, and then calls back no more', async () => {
    vi.useFakeTimers();
    oneBlockPerSlice();
    const state = stateOf([[text('one')], [text('two')], [text('three')]]);
    const done = vi.fn();
    const reading = readChapterSaveInSlices(state, done);
    reading.start();
    await vi.advanceTimersToNextTimerAsync();
    expect(reading.finishNow()).toEqual(wholeReading(state));
    await vi.runAllTimersAsync();
    expect(done).not.toHaveBeenCalled();
  });
});
