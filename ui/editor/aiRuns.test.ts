import { createEmptyHistoryState, registerHistory, type HistoryState } from '@lexical/history';
import {
  $createParagraphNode,
  $createRangeSelection,
  $createTextNode,
  $getRoot,
  $getSelection,
  $isRangeSelection,
  $setSelection,
  createEditor,
  REDO_COMMAND,
  UNDO_COMMAND,
  type ElementNode,
  type LexicalEditor,
  type TextNode,
} from 'lexical';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeAiService, fakeCommands, streamReply } from '../assistant/testSupport';
import { deferred } from '../shell/testBridge';
import { useProjectStore } from '../shell/useProjectStore';
import type { ProjectMeta } from '../shell/types';
import { runGhostWrite, runInlineEdit, type RunHost } from './aiRuns';
import { ChapterAutosave } from './chapterAutosave';
import { chapterDocumentToText } from './chapterText';
import { captureSelection, ghostWritePrompt, inlineAssistPrompt, quickActions, type SavedSelection } from './inlineAssist';
import { createEntityNode, EntityNode } from './nodes/EntityNode';
import { GhostNode } from './nodes/GhostNode';
import { ENTITY_SCAN_TAG } from './updateTags';
import { useGhostWriteStore } from './useGhostWriteStore';

// A stream whose pieces the test hands out one at a time.
function heldStream() {
  const encoder = new TextEncoder();
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  return {
    response: new Response(body, { status: 200 }),
    send(piece: string) {
      controller.enqueue(encoder.encode(`data: ${JSON.stringify({ choices: [{ delta: { content: piece } }] })}\n\n`));
    },
    end() {
      controller.enqueue(encoder.encode('data: [DONE]\n\n'));
      controller.close();
    },
  };
}

function editorWith(...paragraphs: string[]): LexicalEditor {
  const editor = createEditor({ nodes: [GhostNode, EntityNode], onError: (error) => { throw error; } });
  editor.update(
    () => {
      const root = $getRoot().clear();
      for (const text of paragraphs) root.append($createParagraphNode().append($createTextNode(text)));
    },
    { discrete: true },
  );
  return editor;
}

function blocks(editor: LexicalEditor): string[] {
  return editor.getEditorState().read(() => $getRoot().getChildren().map((block) => block.getTextContent()));
}

function select(editor: LexicalEditor, from: number, to: number) {
  editor.update(
    () => $getRoot().getFirstChildOrThrow<ElementNode>().getFirstChildOrThrow<TextNode>().select(from, to),
    { discrete: true },
  );
}

// Runs whose undo history a test does not look at get one of their own.
function recordingHost(history: HistoryState = createEmptyHistoryState()) {
  const events: string[] = [];
  let cancel: (() => void) | null = null;
  const host: RunHost = {
    history,
    started(next) {
      cancel = next;
      events.push('started');
    },
    ended(cancelled) {
      events.push(cancelled ? 'ended cancelled' : 'ended');
    },
  };
  return { host, events, cancel: () => cancel?.() };
}

async function until(check: () => void) {
  await vi.waitFor(check, { timeout: 2000, interval: 5 });
}

// A chapter with a history of its own, in which the writer has typed
// " Then" at the end: one undo step.
function typedChapter(): { editor: LexicalEditor; history: HistoryState } {
  const editor = editorWith('She ran home fast.');
  const history = createEmptyHistoryState();
  registerHistory(editor, history, 1000);
  select(editor, 18, 18);
  for (const character of ' Then') {
    editor.update(
      () => {
        const selection = $getSelection();
        if ($isRangeSelection(selection)) selection.insertText(character);
      },
      { discrete: true },
    );
  }
  return { editor, history };
}

// The document and where the selection stands, by node key and offset.
function shown(editor: LexicalEditor) {
  return editor.getEditorState().read(() => {
    const selection = $getSelection();
    const ends = $isRangeSelection(selection)
      ? [selection.anchor, selection.focus].map((point) => `${point.key}:${point.offset}:${point.type}`)
      : null;
    return { blocks: blocks(editor), ends };
  });
}

type Run = (editor: LexicalEditor, host: RunHost, saved: SavedSelection | null) => Promise<void>;

// A command's update is committed once the command has been handled.
async function press(editor: LexicalEditor, command: typeof UNDO_COMMAND | typeof REDO_COMMAND) {
  editor.dispatchCommand(command, undefined);
  await new Promise((resolve) => setTimeout(resolve, 0));
}
const undo = (editor: LexicalEditor) => press(editor, UNDO_COMMAND);
const redo = (editor: LexicalEditor) => press(editor, REDO_COMMAND);

describe('AI runs in the text', () => {
  let commands: ReturnType<typeof fakeCommands>;

  beforeEach(() => {
    commands = fakeCommands({
      query_bible: () => ({ passages: ['Ann keeps a red lantern.'], distances: [0.1] }),
      save_preferences: () => null,
      load_preferences: () => null,
    });
    useProjectStore.setState({
      activeProject: { id: 'p1', title: 'Night Train', genre: 'Novel', chapters: [] } as unknown as ProjectMeta,
      preferences: null,
      styleProfile: null,
    });
    useGhostWriteStore.getState().reset();
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  function savedPreferences() {
    return commands.filter((call) => call.cmd === 'save_preferences').map((call) => JSON.parse(call.args.prefsJson as string));
  }

  it('a quick action replaces the selection with the streamed text, read-only while it streams', async () => {
    const ai = fakeAiService();
    const stream = heldStream();
    ai.answer(() => stream.response);
    const editor = editorWith('She ran home fast.');
    select(editor, 4, 12);
    const saved = captureSelection(editor);
    expect(saved?.selectedText).toBe('ran home');
    const { host, events } = recordingHost();

    const run = runInlineEdit(editor, host, quickActions[0].instruction, saved);
    await until(() => expect(ai.requests).toHaveLength(1));
    expect(commands[0]).toEqual({ cmd: 'query_bible', args: { payload: { cursor_context: 'ran home', n_results: 3 } } });
    expect(ai.requests[0].messages[0].content).toBe(inlineAssistPrompt);
    expect(ai.requests[0].messages[1].content).toContain('Text to apply it to:\n"""\nran home\n"""');
    expect(ai.requests[0]).toMatchObject({ stream: true, task: 'chat' });
    expect(editor.isEditable()).toBe(false);
    expect(useProjectStore.getState().preferences?.inline_uses).toEqual({ Rewrite: 1 });

    stream.send('walked');
    stream.send(' slowly');
    await until(() => expect(blocks(editor)).toEqual(['She walked slowly fast.']));
    stream.end();
    await run;
    expect(events).toEqual(['started', 'ended']);
    expect(editor.isEditable()).toBe(true);
    expect(savedPreferences().map((record) => record.inline_uses)).toEqual([{ Rewrite: 1 }]);
  });

  // A block is a list of pieces: a text, or a name the world extraction
  // marked. A point is [block, piece, offset] inside a text piece, or
  // [block, offset] on the paragraph itself, counting its children, as the
  // editor gives it when the selection ends in an empty paragraph or right
  // after a marked name.
  type Piece = string | { entity: string };
  type Point = [number, number, number] | [number, number];
  function chapterOf(blocks: Piece[][], anchor: Point, focus: Point): LexicalEditor {
    const editor = createEditor({ nodes: [GhostNode, EntityNode], onError: (error) => { throw error; } });
    editor.update(
      () => {
        const root = $getRoot().clear();
        for (const pieces of blocks) {
          const paragraph = $createParagraphNode();
          for (const piece of pieces) {
            paragraph.append(typeof piece === 'string' ? $createTextNode(piece) : createEntityNode(piece.entity, 'character'));
          }
          root.append(paragraph);
        }
        const pointOf = (point: Point) => {
          const paragraph = root.getChildAtIndex<ElementNode>(point[0])!;
          return point.length === 3
            ? { key: paragraph.getChildAtIndex(point[1])!.getKey(), offset: point[2], type: 'text' as const }
            : { key: paragraph.getKey(), offset: point[1], type: 'element' as const };
        };
        const selection = $createRangeSelection();
        const [from, to] = [pointOf(anchor), pointOf(focus)];
        selection.anchor.set(from.key, from.offset, from.type);
        selection.focus.set(to.key, to.offset, to.type);
        $setSelection(selection);
      },
      { discrete: true },
    );
    return editor;
  }

  it.each<[string, Piece[][], Point, Point, string, string[]]>([
    // A selection that ends at the very start of a block ends, for the
    // rewrite, at the end of the block before it: the break stays.
    [
      'select-all in a chapter that ends with an empty paragraph',
      [['She ran home.'], []],
      [0, 0, 0],
      [1, 0],
      'She ran home.',
      ['Calm words.', ''],
    ],
    [
      'a selection made upwards from an empty last paragraph',
      [['She ran home.'], []],
      [1, 0],
      [0, 0, 4],
      'ran home.',
      ['She Calm words.', ''],
    ],
    [
      'a selection that ends right after a marked name',
      [['Then Mara met ', { entity: 'Ode' }], ['Later.']],
      [0, 0, 10],
      [0, 2],
      'met Ode',
      ['Then Mara Calm words.', 'Later.'],
    ],
    [
      'a selection across paragraphs',
      [['One two.'], ['Three four.']],
      [0, 0, 4],
      [1, 0, 5],
      'two.\nThree',
      ['One Calm words. four.'],
    ],
    [
      // As the browser gives it: from the paragraph's start to the start of
      // the next one, in its text or on an empty paragraph.
      'a whole paragraph by triple-click',
      [['She kept the letter.'], ['She would not wait.']],
      [0, 0, 0],
      [1, 0, 0],
      'She kept the letter.',
      ['Calm words.', 'She would not wait.'],
    ],
    [
      'a whole last paragraph by triple-click',
      [['First line.'], ['Last line.'], []],
      [1, 0, 0],
      [2, 0],
      'Last line.',
      ['First line.', 'Calm words.', ''],
    ],
    [
      'a paragraph ending in a marked name, by triple-click',
      [['She met ', { entity: 'Ode' }], ['Later.']],
      [0, 0, 0],
      [1, 0, 0],
      'She met Ode',
      ['Calm words.', 'Later.'],
    ],
    [
      'two paragraphs by dragging to the start of the third',
      [['One.'], ['Two.'], ['Three.']],
      [0, 0, 0],
      [2, 0, 0],
      'One.\nTwo.',
      ['Calm words.', 'Three.'],
    ],
  ])('a quick action over %s puts its answer in place of the selection', async (_name, chapter, anchor, focus, selected, after) => {
    const ai = fakeAiService();
    ai.answer(() => streamReply(['Calm ', 'words.']));
    const editor = chapterOf(chapter, anchor, focus);
    const saved = captureSelection(editor);
    expect(saved?.selectedText).toBe(selected);
    const { host, events } = recordingHost();

    await runInlineEdit(editor, host, quickActions[0].instruction, saved);
    expect(ai.requests[0].messages[1].content).toContain(`Text to apply it to:\n"""\n${selected}\n"""`);
    await until(() => expect(blocks(editor)).toEqual(after));
    expect(events).toEqual(['started', 'ended']);
    expect(editor.isEditable()).toBe(true);
  });

  it('a selection whose text a name was marked in since still takes the answer', async () => {
    const ai = fakeAiService();
    ai.answer(() => streamReply(['walked to the harbour.']));
    const editor = editorWith('She ran home to Mara.');
    select(editor, 4, 21);
    const saved = captureSelection(editor);
    // The rescan after an extraction splits the text the selection was made
    // in while the prompt box is open.
    editor.update(
      () => {
        const [, name] = $getRoot().getFirstChildOrThrow<ElementNode>().getFirstChildOrThrow<TextNode>().splitText(16, 20);
        name.replace(createEntityNode('Mara', 'character'));
      },
      { discrete: true, tag: ENTITY_SCAN_TAG },
    );

    await runInlineEdit(editor, recordingHost().host, 'x', saved);
    await until(() => expect(blocks(editor)).toEqual(['She walked to the harbour.']));
  });

  it('an instruction at a bare caret sends the chapter as context and writes at the end', async () => {
    const ai = fakeAiService();
    ai.answer(() => streamReply(['Then ', 'silence.']));
    const editor = editorWith('The bell rang. ');
    const { host } = recordingHost();
    await runInlineEdit(editor, host, 'continue', null);
    expect(ai.requests[0].messages[1].content).toContain('Document context (for reference only):\n"""\nThe bell rang. \n"""');
    await until(() => expect(blocks(editor)).toEqual(['The bell rang. Then silence.']));
    expect(useProjectStore.getState().preferences?.inline_uses).toEqual({ Custom: 1 });
  });

  it('an empty document takes nothing in and the run still ends', async () => {
    const ai = fakeAiService();
    ai.answer(() => streamReply(['lost']));
    const editor = createEditor({ onError: (error) => { throw error; } });
    const { host, events } = recordingHost();
    await runInlineEdit(editor, host, 'write', null);
    expect(editor.getEditorState().read(() => $getRoot().getTextContent())).toBe('');
    expect(events).toEqual(['started', 'ended']);
  });

  it.each([
    ['a cancel mid-stream', 'cancel'],
    ['a broken stream', 'fail'],
  ])('%s brings the selected text back and leaves the undo history as it was', async (_name, how) => {
    const ai = fakeAiService();
    const stream = heldStream();
    ai.answer(() => (how === 'fail' ? streamReply(['Half'], { fail: true }) : stream.response));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { editor, history } = typedChapter();
    // The writer took the typing back before the run; redo can still bring it.
    await undo(editor);
    select(editor, 4, 12);
    const { host, events, cancel } = recordingHost(history);
    const run = runInlineEdit(editor, host, 'x', captureSelection(editor));
    if (how === 'cancel') {
      stream.send('walked');
      await until(() => expect(blocks(editor)).toEqual(['She walked fast.']));
      cancel();
      expect(blocks(editor)).toEqual(['She ran home fast.']);
      // The editor takes input at once, while the reply goes on.
      expect(editor.isEditable()).toBe(true);
      expect(events).toEqual(['started', 'ended cancelled']);
      stream.send(' more');
      stream.end();
    }
    await run;
    await until(() => expect(blocks(editor)).toEqual(['She ran home fast.']));
    expect(events.at(-1)).toBe(how === 'cancel' ? 'ended cancelled' : 'ended');
    expect(editor.isEditable()).toBe(true);
    if (how === 'fail') expect(errors).toHaveBeenCalledWith('[InlineAI]', expect.anything());

    // No part of the answer is left for undo or redo to bring back.
    await redo(editor);
    await redo(editor);
    expect(blocks(editor)).toEqual(['She ran home fast. Then']);
    await undo(editor);
    await undo(editor);
    expect(blocks(editor)).toEqual(['She ran home fast.']);
  });

  // The chapter around a run: its own autosave over files kept in memory.
  // A load waits for `loads.held` while one is set, as when another command
  // holds the project's folder.
  function chapterFiles(editor: LexicalEditor, history: HistoryState, files: Record<string, string>) {
    const stored = new Map(Object.entries(files).map(([id, text]) => [id, chapterDocument(text)]));
    const loads: { held: Promise<unknown> | null } = { held: null };
    const autosave = new ChapterAutosave(editor, history, {
      invoke: async (cmd, args) => {
        const id = args.chapterId as string;
        if (cmd === 'load_chapter') {
          if (loads.held) await loads.held;
          return stored.get(id) ?? '';
        }
        if (cmd === 'save_chapter') stored.set(id, args.content as string);
        return null;
      },
      setCurrentChapterText() {},
      updateChapterWordCount() {},
      signedInUser: () => null,
      backup: async () => {},
      setUnsaved() {},
      setOpenError() {},
    });
    autosave.start();
    return { autosave, loads, text: (id: string) => chapterDocumentToText(stored.get(id)) };
  }

  // Chapter "a" open, the writer having typed " Typed before." at its end,
  // with an answer that streams as the test sends it.
  async function typedBeforeRun() {
    const stream = heldStream();
    const ai = fakeAiService();
    ai.answer(() => stream.response);
    const editor = editorWith('');
    const history = createEmptyHistoryState();
    registerHistory(editor, history, 1000);
    const chapter = chapterFiles(editor, history, { a: 'She ran home.', b: 'Chapter two.' });
    await chapter.autosave.open({ projectId: 'p1', chapterId: 'a' });
    editor.update(() => $getRoot().getFirstChildOrThrow<ElementNode>().getFirstChildOrThrow<TextNode>().selectEnd(), {
      discrete: true,
    });
    editor.update(() => $getSelection()?.insertText(' Typed before.'), { discrete: true });
    return { ai, stream, editor, history, chapter };
  }

  function chapterDocument(text: string): string {
    const editor = editorWith(text);
    return JSON.stringify(editor.getEditorState().toJSON());
  }

  // Each kind of run, what it shows once streaming, and the counts it saves
  // by the time it has been cancelled: an instruction's use at its start, a
  // ghost write's cancel.
  type Counted = (saved: Array<Record<string, unknown>>) => unknown[];
  const runKinds: Array<[string, Run, string[], Counted, unknown[]]> = [
    [
      'an instruction at the caret',
      (editor, host) => runInlineEdit(editor, host, 'continue', null),
      ['She ran home. Typed before.Streaming words '],
      (saved) => saved.map((record) => record.inline_uses),
      [{ Custom: 1 }],
    ],
    [
      'a ghost write',
      (editor, host) => runGhostWrite(editor, host, 'Night'),
      ['She ran home. Typed before.', '* * *', 'Streaming words '],
      (saved) => saved.map((record) => record.ghost_write_cancels),
      [1],
    ],
  ];
  describe.each(runKinds)('while %s streams', (_kind, run, streamed, counted, counts) => {
    it('opening another chapter cancels the run, saves its chapter as it was before the run and opens the other whole', async () => {
      const { stream, editor, history, chapter } = await typedBeforeRun();
      const { host, events } = recordingHost(history);
      const running = run(editor, host, null);
      stream.send('Streaming words ');
      await until(() => expect(blocks(editor)).toEqual(streamed));

      await chapter.autosave.open({ projectId: 'p1', chapterId: 'b' });
      expect(events).toEqual(['started', 'ended cancelled']);
      await until(() => expect(counted(savedPreferences())).toEqual(counts));
      expect(blocks(editor)).toEqual(['Chapter two.']);
      expect(editor.isEditable()).toBe(true);
      chapter.autosave.saveNow();
      await until(() => expect(chapter.text('a')).toBe('She ran home. Typed before.'));
      expect(chapter.text('b')).toBe('Chapter two.');

      // The rest of the reply changes nothing.
      stream.send('and more.');
      stream.end();
      await running;
      expect(blocks(editor)).toEqual(['Chapter two.']);
      chapter.autosave.saveNow();
      expect(chapter.text('a')).toBe('She ran home. Typed before.');
    });

    it('it is a run from the click: it shows before the Story Bible answers, and opening another chapter meanwhile cancels it with nothing written anywhere', async () => {
      const passages = deferred<unknown>();
      fakeCommands({ query_bible: () => passages.promise, save_preferences: () => null, load_preferences: () => null });
      const { ai, editor, history, chapter } = await typedBeforeRun();
      const { host, events } = recordingHost(history);
      const running = run(editor, host, null);
      expect(events).toEqual(['started']);
      expect(editor.isEditable()).toBe(false);

      // The other chapter is slow to load, and the passages arrive meanwhile.
      const load = deferred<void>();
      chapter.loads.held = load.promise;
      const opening = chapter.autosave.open({ projectId: 'p1', chapterId: 'b' });
      expect(events).toEqual(['started', 'ended cancelled']);
      passages.resolve({ passages: ['Ann keeps a red lantern.'], distances: [0.1] });
      await running;
      expect(ai.requests).toHaveLength(0);
      expect(blocks(editor)).toEqual(['She ran home. Typed before.']);
      load.resolve();
      await opening;
      expect(blocks(editor)).toEqual(['Chapter two.']);
      expect(editor.isEditable()).toBe(true);
      chapter.autosave.saveNow();
      await until(() => expect(chapter.text('a')).toBe('She ran home. Typed before.'));
      expect(chapter.text('b')).toBe('Chapter two.');
    });

    it('one started while another chapter loads ends when that chapter shows, and no stop afterwards writes into it', async () => {
      const { stream, editor, history, chapter } = await typedBeforeRun();
      const load = deferred<void>();
      chapter.loads.held = load.promise;
      const opening = chapter.autosave.open({ projectId: 'p1', chapterId: 'b' });
      const { host, events, cancel } = recordingHost(history);
      const running = run(editor, host, null);
      stream.send('Streaming words ');
      await until(() => expect(blocks(editor)).toEqual(streamed));

      load.resolve();
      await opening;
      expect(events).toEqual(['started', 'ended cancelled']);
      expect(blocks(editor)).toEqual(['Chapter two.']);
      // A stop, or the rest of the reply, finds no run to end.
      cancel();
      stream.send('and more.');
      stream.end();
      await running;
      expect(blocks(editor)).toEqual(['Chapter two.']);
      chapter.autosave.saveNow();
      await until(() => expect(chapter.text('a')).toBe('She ran home. Typed before.'));
      expect(chapter.text('b')).toBe('Chapter two.');
    });

    it('a Story Bible that never answers holds the run 10 s, then it goes on without passages', async () => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      let running: Promise<void>;
      const ai = fakeAiService();
      try {
        fakeCommands({ query_bible: () => new Promise(() => {}), save_preferences: () => null, load_preferences: () => null });
        ai.answer(() => streamReply(['Words.']));
        const { host, events } = recordingHost();
        running = run(editorWith('She ran home.'), host, null);
        expect(events).toEqual(['started']);
        await vi.advanceTimersByTimeAsync(9_999);
        expect(ai.requests).toHaveLength(0);
        await vi.advanceTimersByTimeAsync(1);
      } finally {
        vi.useRealTimers();
      }
      await until(() => expect(ai.requests).toHaveLength(1));
      expect(ai.requests[0].messages[1].content).not.toContain('Story Bible');
      await running;
    });

    it('a save while it streams, after a stall or before the window closes, writes the chapter as it was before the run, and the whole answer once written', async () => {
      const { stream, editor, history, chapter } = await typedBeforeRun();
      const running = run(editor, recordingHost(history).host, null);
      stream.send('Streaming words ');
      await until(() => expect(blocks(editor)).toEqual(streamed));
      // The save delay passes while nothing arrives.
      chapter.autosave.saveNow();
      await until(() => expect(chapter.text('a')).toBe('She ran home. Typed before.'));
      // The window closes, or an export reads the files; the run goes on.
      await chapter.autosave.flush();
      expect(chapter.text('a')).toBe('She ran home. Typed before.');
      expect(editor.isEditable()).toBe(false);

      stream.send('end.');
      stream.end();
      await running;
      chapter.autosave.saveNow();
      await until(() => expect(chapter.text('a')).toContain('Streaming words end.'));
    });
  });

  it('a ghost write adds a separator and one paragraph per part, and counts a keep', async () => {
    const ai = fakeAiService();
    ai.answer(() => streamReply(['The door ', 'opened.\n\nShe ', 'stepped in.']));
    const editor = editorWith('Chapter start.');
    const { host } = recordingHost();
    const writing: boolean[] = [];
    const unsubscribe = useGhostWriteStore.subscribe((state) => writing.push(state.isWriting));
    await runGhostWrite(editor, host, 'A door opens');
    unsubscribe();
    await until(() => expect(blocks(editor)).toEqual(['Chapter start.', '* * *', 'The door opened.', 'She stepped in.']));
    expect(commands[0].args).toEqual({ payload: { cursor_context: 'A door opens', n_results: 5 } });
    expect(ai.requests[0].messages[0].content).toBe(ghostWritePrompt);
    // Each delta counts on its own: 2 + 2 + 2.
    expect(useGhostWriteStore.getState().wordCount).toBe(6);
    expect(writing[0]).toBe(true);
    expect(useGhostWriteStore.getState().isWriting).toBe(false);
    await until(() => expect(savedPreferences().map((record) => record.ghost_write_keeps)).toEqual([1]));
  });

  it('a ghost write into an empty chapter adds no separator and keeps a single paragraph as streamed', async () => {
    const ai = fakeAiService();
    ai.answer(() => streamReply(['One paragraph\nonly.']));
    const editor = editorWith('');
    const { host } = recordingHost();
    await runGhostWrite(editor, host, 'Quiet');
    await until(() => expect(blocks(editor)).toEqual(['', 'One paragraph\nonly.']));
    expect(ai.requests[0].messages[1].content).not.toContain('Manuscript context');
  });

  it('a cancelled ghost write restores the chapter, gives the editor back at once, resets the store and counts a cancel', async () => {
    const ai = fakeAiService();
    const stream = heldStream();
    ai.answer(() => stream.response);
    const editor = editorWith('Chapter start.');
    const { host, cancel } = recordingHost();
    const run = runGhostWrite(editor, host, 'A storm');
    stream.send('Rain fell.');
    await until(() => expect(blocks(editor)).toEqual(['Chapter start.', '* * *', 'Rain fell.']));
    cancel();
    expect(editor.isEditable()).toBe(true);
    expect(useGhostWriteStore.getState().isWriting).toBe(false);
    stream.send(' Thunder.');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(blocks(editor)).toEqual(['Chapter start.']);
    stream.end();
    await run;
    expect(blocks(editor)).toEqual(['Chapter start.']);
    expect(useGhostWriteStore.getState()).toMatchObject({ isWriting: false, wordCount: 0 });
    await until(() => expect(savedPreferences().map((record) => record.ghost_write_cancels)).toEqual([1]));
  });

  it("a ghost write that ends after a project switch counts in its own project's file", async () => {
    const ai = fakeAiService();
    const stream = heldStream();
    ai.answer(() => stream.response);
    const editor = editorWith('Start.');
    const { host } = recordingHost();
    const run = runGhostWrite(editor, host, 'Later');
    await until(() => expect(ai.requests).toHaveLength(1));
    const other = { id: 'p2', title: 'Other', genre: 'Novel', chapters: [] } as unknown as ProjectMeta;
    useProjectStore.setState({ activeProject: other, preferences: null });
    stream.send('Done.');
    stream.end();
    await run;
    await until(() => expect(commands.filter((call) => call.cmd === 'save_preferences')).toHaveLength(1));
    const save = commands.find((call) => call.cmd === 'save_preferences');
    expect(save?.args.projectId).toBe('p1');
    expect(useProjectStore.getState().preferences).toBeNull();
  });

  it('a scene started while an inline answer streams takes that answer back whole first; the scene is then the one run, stopped by its own cancel', async () => {
    const ai = fakeAiService();
    const inline = heldStream();
    const scene = heldStream();
    ai.answer(() => inline.response, () => scene.response);
    const editor = editorWith('She buttoned her coat.');
    const first = recordingHost();
    const second = recordingHost();
    const inlineRun = runInlineEdit(editor, first.host, 'continue', null);
    inline.send(' ALPHA');
    await until(() => expect(blocks(editor)).toEqual(['She buttoned her coat. ALPHA']));

    const sceneRun = runGhostWrite(editor, second.host, 'Night');
    expect(first.events).toEqual(['started', 'ended cancelled']);
    expect(second.events).toEqual(['started']);
    expect(blocks(editor)).toEqual(['She buttoned her coat.']);
    await until(() => expect(ai.requests).toHaveLength(2));
    scene.send('Rain fell.');
    await until(() => expect(blocks(editor)).toEqual(['She buttoned her coat.', '* * *', 'Rain fell.']));

    // The first answer's end changes nothing: the scene still streams.
    inline.send(' OMEGA');
    inline.end();
    await inlineRun;
    expect(blocks(editor)).toEqual(['She buttoned her coat.', '* * *', 'Rain fell.']);
    expect(editor.isEditable()).toBe(false);

    second.cancel();
    expect(blocks(editor)).toEqual(['She buttoned her coat.']);
    expect(editor.isEditable()).toBe(true);
    scene.end();
    await sceneRun;
    expect(blocks(editor)).toEqual(['She buttoned her coat.']);
  });

  it.each<[string, string[], [number, number] | null, Run, string]>([
    [
      'a quick action over a selection answered with nothing',
      [],
      [4, 12],
      (editor, host, saved) => runInlineEdit(editor, host, quickActions[2].instruction, saved),
      '[InlineAI]',
    ],
    [
      'a quick action answered with white space alone',
      [' ', '\n\n'],
      [4, 12],
      (editor, host, saved) => runInlineEdit(editor, host, quickActions[2].instruction, saved),
      '[InlineAI]',
    ],
    [
      'a quick action answered with zero-width spaces and a word joiner',
      ['\u200B\u200B', '\u2060'],
      [4, 12],
      (editor, host, saved) => runInlineEdit(editor, host, quickActions[0].instruction, saved),
      '[InlineAI]',
    ],
    ['an instruction at the caret answered with nothing', [], null, (editor, host) => runInlineEdit(editor, host, 'continue', null), '[InlineAI]'],
    [
      'an instruction at the caret answered with a byte-order mark, a soft hyphen and white space',
      ['\uFEFF', ' \u00AD\n'],
      null,
      (editor, host) => runInlineEdit(editor, host, 'continue', null),
      '[InlineAI]',
    ],
    ['a ghost write answered with nothing', [], null, (editor, host) => runGhostWrite(editor, host, 'Night'), '[GhostWrite]'],
    [
      'a ghost write answered with a zero-width space',
      ['\u200B'],
      null,
      (editor, host) => runGhostWrite(editor, host, 'Night'),
      '[GhostWrite]',
    ],
  ])('%s: a failed run, the chapter stays as it was', async (_name, answer, selection, run, tag) => {
    fakeAiService().answer(() => streamReply(answer));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { editor, history } = typedChapter();
    if (selection) select(editor, ...selection);
    const { host, events } = recordingHost(history);

    await run(editor, host, captureSelection(editor));
    expect(blocks(editor)).toEqual(['She ran home fast. Then']);
    expect(events).toEqual(['started', 'ended']);
    expect(errors).toHaveBeenCalledWith(tag, expect.anything());
    expect(savedPreferences().filter((record) => record.ghost_write_keeps)).toEqual([]);
    // Undo takes back what the writer typed, not an empty answer.
    await undo(editor);
    expect(blocks(editor)).toEqual(['She ran home fast.']);
  });

  // Where a collapsed caret stands: its block and the number of characters
  // before it in that block.
  function caret(editor: LexicalEditor): [number, number] | null {
    return editor.getEditorState().read(() => {
      const selection = $getSelection();
      if (!$isRangeSelection(selection) || !selection.isCollapsed()) return null;
      const node = selection.anchor.getNode();
      const block = node.getTopLevelElementOrThrow();
      let before = selection.anchor.offset;
      for (let sibling = node.getPreviousSibling(); sibling !== null; sibling = sibling.getPreviousSibling()) {
        before += sibling.getTextContentSize();
      }
      return [block.getIndexWithinParent(), before];
    });
  }

  it.each<[string, string[], [number, number] | null, Run, string[], [number, number]]>([
    [
      'an instruction at the caret',
      ['Then ', 'silence.'],
      null,
      (editor, host) => runInlineEdit(editor, host, 'continue', null),
      ['The bell rang. Then silence.'],
      [0, 28],
    ],
    [
      'a quick action over a selection',
      ['gong'],
      [4, 8],
      (editor, host, saved) => runInlineEdit(editor, host, quickActions[0].instruction, saved),
      ['The gong rang. '],
      [0, 8],
    ],
    [
      'a ghost-written scene of one paragraph',
      ['Rain ', 'fell.'],
      null,
      (editor, host) => runGhostWrite(editor, host, 'Rain'),
      ['The bell rang. ', '* * *', 'Rain fell.'],
      [2, 10],
    ],
    [
      'a ghost-written scene of two paragraphs',
      ['Rain fell.', '\n\nShe slept.'],
      null,
      (editor, host) => runGhostWrite(editor, host, 'Rain'),
      ['The bell rang. ', '* * *', 'Rain fell.', 'She slept.'],
      [3, 10],
    ],
  ])(
    'after %s the caret stands right after the text, and the run has written everything before the editor takes input',
    async (_name, answer, selection, run, after, expected) => {
      fakeAiService().answer(() => streamReply(answer));
      const editor = editorWith('The bell rang. ');
      if (selection) select(editor, ...selection);
      // Whether the editor took input when each of the run's updates was committed.
      const editableAtCommit: boolean[] = [];
      editor.registerUpdateListener(() => editableAtCommit.push(editor.isEditable()));

      await run(editor, recordingHost().host, captureSelection(editor));
      expect(blocks(editor)).toEqual(after);
      expect(caret(editor)).toEqual(expected);
      expect(editableAtCommit.at(-1)).toBe(false);
      expect(editor.isEditable()).toBe(true);
    },
  );

  describe('undo', () => {
    // Answers in as many pieces as a real one arrives in.
    const words = Array.from({ length: 120 }, (_, index) => `word${index} `);
    const inlineAnswer = words.join('');
    const scene = [...words.slice(0, 60), '\n\n', ...words.slice(60)];
    const sceneParts = [words.slice(0, 60).join('').trim(), words.slice(60).join('').trim()];

    it.each<[string, string[], [number, number] | null, Run, string[]]>([
      [
        'a quick action over a selection',
        words,
        [4, 12],
        (editor, host, saved) => runInlineEdit(editor, host, quickActions[3].instruction, saved),
        [`She ${inlineAnswer} fast. Then`],
      ],
      [
        'an instruction at the caret',
        words,
        null,
        (editor, host) => runInlineEdit(editor, host, 'continue', null),
        [`She ran home fast. Then${inlineAnswer}`],
      ],
      [
        'a ghost-written scene',
        scene,
        null,
        (editor, host) => runGhostWrite(editor, host, 'Night'),
        ['She ran home fast. Then', '* * *', ...sceneParts],
      ],
    ])('%s of 120 pieces is one undo step, and redo brings it back', async (_name, answer, selection, run, after) => {
      fakeAiService().answer(() => streamReply(answer));
      const { editor, history } = typedChapter();
      if (selection) select(editor, ...selection);
      const before = shown(editor);

      await run(editor, recordingHost(history).host, captureSelection(editor));
      expect(blocks(editor)).toEqual(after);
      const written = shown(editor);

      await undo(editor);
      expect(shown(editor)).toEqual(before);
      await redo(editor);
      expect(shown(editor)).toEqual(written);
      // What the writer typed before the run is a step of its own.
      await undo(editor);
      await undo(editor);
      expect(blocks(editor)).toEqual(['She ran home fast.']);
    });
  });
});
