import { createEmptyHistoryState, registerHistory } from '@lexical/history';
import {
  $createParagraphNode,
  $createTextNode,
  $getRoot,
  $isElementNode,
  createEditor,
  UNDO_COMMAND,
  type LexicalEditor,
  type LexicalNode,
} from 'lexical';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ChapterAutosave, saveDelayMs, type AutosaveDeps, type ChapterRef, type SavedChapter } from './chapterAutosave';
import { editorText } from './documentJson';
import { createEntityNode, EntityNode } from './nodes/EntityNode';
import { createGhostNode, GhostNode } from './nodes/GhostNode';
import { ENTITY_SCAN_TAG, GHOST_ACCEPT_TAG, GHOST_TAG } from './updateTags';

// --- A small world: a real editor, a fake native side, recorded store calls --

interface Call {
  cmd: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

const A: ChapterRef = { projectId: 'p1', chapterId: 'a' };
const B: ChapterRef = { projectId: 'p1', chapterId: 'b' };
const C: ChapterRef = { projectId: 'p1', chapterId: 'c' };

function documentOf(...paragraphs: string[]): string {
  const editor = newEditor();
  editor.update(
    () => {
      for (const text of paragraphs) $getRoot().append($createParagraphNode().append($createTextNode(text)));
    },
    { discrete: true },
  );
  return JSON.stringify(editor.getEditorState().toJSON());
}

function newEditor(): LexicalEditor {
  const editor = createEditor({
    namespace: 'PenmarZen',
    nodes: [GhostNode, EntityNode],
    onError: (error) => {
      throw error;
    },
  });
  editor.setRootElement(document.createElement('div'));
  return editor;
}

function setup({ user = null as { id: string } | null, manual = false } = {}) {
  const editor = newEditor();
  const history = createEmptyHistoryState();
  registerHistory(editor, history, 1000);
  const calls: Call[] = [];
  // Files on disk as the fake native side answers load_chapter from them.
  const files = new Map<string, string>();
  const store = { text: '', wordCounts: [] as Array<[string, number]> };
  const status = { unsaved: new Map<string, string>(), openError: null as string | null };
  const backups: Array<{ user: { id: string }; projectId: string; chapterId: string; content: string }> = [];
  let backupFailure: unknown = null;
  const loadsFollowed: Array<{ chapter: ChapterRef; text: string; alive: () => boolean }> = [];
  const savesFollowed: SavedChapter[] = [];

  const deps: AutosaveDeps = {
    invoke: (cmd, args) =>
      new Promise((resolve, reject) => {
        const call = { cmd, args, resolve, reject };
        calls.push(call);
        if (manual) return;
        if (cmd === 'load_chapter') resolve(files.get(`${args.projectId}/${args.chapterId}`) ?? '');
        else if (cmd === 'save_chapter') {
          files.set(`${args.projectId}/${args.chapterId}`, args.content as string);
          resolve(null);
        } else if (cmd === 'delete_chapter') {
          files.delete(`${args.projectId}/${args.chapterId}`);
          resolve(null);
        }
      }),
    setCurrentChapterText: (text) => {
      store.text = text;
    },
    updateChapterWordCount: (chapterId, count) => {
      store.wordCounts.push([chapterId, count]);
    },
    signedInUser: () => user,
    backup: async (who, projectId, chapterId, content) => {
      if (backupFailure) throw backupFailure;
      backups.push({ user: who, projectId, chapterId, content });
    },
    setUnsaved: (key, error) => {
      if (error === null) status.unsaved.delete(key);
      else status.unsaved.set(key, error);
    },
    setOpenError: (error) => {
      status.openError = error;
    },
    afterLoad: (chapter, text, alive) => loadsFollowed.push({ chapter, text, alive }),
    afterSave: (saved) => savesFollowed.push(saved),
  };
  const autosave = new ChapterAutosave(editor, history, deps);
  const stop = autosave.start();

  return {
    editor,
    history,
    autosave,
    stop,
    calls,
    files,
    store,
    status,
    backups,
    loadsFollowed,
    savesFollowed,
    failBackups(error: unknown) {
      backupFailure = error;
    },
    saves: () => calls.filter((call) => call.cmd === 'save_chapter').map((call) => call.args),
    commands: () => calls.map((call) => call.cmd),
    // Deletes the chapter as the project store does, through the fake native side.
    deleteChapter: (chapter: ChapterRef) =>
      autosave.deleteChapter(chapter, () => deps.invoke('delete_chapter', { ...chapter })),
    signIn(next: { id: string } | null) {
      user = next;
    },
  };
}

// Typing at the end of the last paragraph, as one untagged update.
function type(editor: LexicalEditor, text: string, tag?: string): void {
  editor.update(
    () => {
      const paragraph = $getRoot().getLastChild();
      if ($isElementNode(paragraph)) paragraph.append($createTextNode(text));
    },
    { discrete: true, tag },
  );
}

function append(editor: LexicalEditor, node: () => LexicalNode): void {
  editor.update(
    () => {
      const paragraph = $getRoot().getLastChild();
      if ($isElementNode(paragraph)) paragraph.append(node());
    },
    { discrete: true },
  );
}

const textOf = (editor: LexicalEditor) => editorText(editor.getEditorState());

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// --- Loading --------------------------------------------------------------

describe('loading a chapter', () => {
  it('replaces the content with the stored document and tells the store its text', async () => {
    const world = setup();
    world.files.set('p1/a', documentOf('First line', 'Second'));
    await world.autosave.open(A);

    expect(textOf(world.editor)).toBe('First line\n\nSecond');
    expect(world.store.text).toBe('First line\n\nSecond');
    expect(world.autosave.loadedChapter()).toEqual(A);
    expect(world.editor.isEditable()).toBe(true);
  });

  it('shows an empty document for a chapter never saved', async () => {
    const world = setup();
    world.files.set('p1/a', documentOf('Old text'));
    await world.autosave.open(A);
    await world.autosave.open(B);

    expect(textOf(world.editor)).toBe('');
    expect(world.store.text).toBe('');
    expect(world.editor.getEditorState().read(() => $getRoot().getChildrenSize())).toBe(1);
  });

  it('is not saved by itself', async () => {
    const world = setup();
    world.files.set('p1/a', documentOf('Loaded'));
    await world.autosave.open(A);
    await vi.advanceTimersByTimeAsync(saveDelayMs * 3);
    expect(world.saves()).toEqual([]);
  });

  it('drops a suggestion that a stored document holds', async () => {
    const world = setup();
    world.files.set(
      'p1/a',
      '{"root":{"children":[{"children":[{"detail":0,"format":0,"mode":"normal","style":"","text":"The door","type":"text","version":1},{"type":"ghost","version":1,"suggestion":" creaked"}],"direction":"ltr","format":"","indent":0,"type":"paragraph","version":1,"textFormat":0,"textStyle":""}],"direction":"ltr","format":"","indent":0,"type":"root","version":1}}',
    );
    await world.autosave.open(A);
    const types = world.editor.getEditorState().read(() =>
      $getRoot()
        .getAllTextNodes()
        .map((node) => node.getType()),
    );
    expect(types).toEqual(['text']);
    expect(JSON.stringify(world.editor.getEditorState().toJSON())).not.toContain('ghost');
  });

  it('ignores an answer that arrives after the writer opened a further chapter', async () => {
    const world = setup({ manual: true });
    const slow = world.autosave.open(B);
    const fast = world.autosave.open(C);
    const [loadB, loadC] = world.calls;
    loadC.resolve(documentOf('Chapter C'));
    await fast;
    loadB.resolve(documentOf('Chapter B'));
    await slow;

    expect(textOf(world.editor)).toBe('Chapter C');
    expect(world.store.text).toBe('Chapter C');
    expect(world.autosave.loadedChapter()).toEqual(C);
  });

  it('keeps the editor read-only while a load is pending', async () => {
    const world = setup({ manual: true });
    const loading = world.autosave.open(A);
    expect(world.editor.isEditable()).toBe(false);
    world.calls[0].resolve('');
    await loading;
    expect(world.editor.isEditable()).toBe(true);
  });

  it.each([
    ['the command fails', { error: 'Permission denied' }, 'Permission denied'],
    ['the file is not JSON', { answer: '{"root":' }, expect.any(String)],
    ['the file has no document root', { answer: '{"pages":[]}' }, expect.any(String)],
    ['the document holds an unknown kind of node', { answer: '{"root":{"children":[{"type":"table","version":1,"children":[]}],"direction":null,"format":"","indent":0,"type":"root","version":1}}' }, expect.any(String)],
  ])('refuses a chapter when %s, and never saves into it', async (_name, outcome, message) => {
    const world = setup({ manual: true });
    const first = world.autosave.open(A);
    world.calls[0].resolve(documentOf('Chapter A'));
    await first;

    const second = world.autosave.open(B);
    const load = world.calls[1];
    if ('error' in outcome) load.reject(outcome.error);
    else load.resolve(outcome.answer);
    await second;
    vi.spyOn(console, 'error').mockImplementation(() => {});

    expect(world.status.openError).toEqual(message);
    expect(world.editor.isEditable()).toBe(false);
    // Even a change the program makes itself (a rescan) is not saved anywhere.
    type(world.editor, ' more', ENTITY_SCAN_TAG);
    await vi.advanceTimersByTimeAsync(saveDelayMs * 2);
    expect(world.saves()).toEqual([]);

    // The next chapter that opens clears the refusal.
    const third = world.autosave.open(C);
    world.calls[2].resolve('');
    await third;
    expect(world.status.openError).toBeNull();
    expect(world.editor.isEditable()).toBe(true);
  });

  it('takes no input before any chapter is open', () => {
    const world = setup();
    expect(world.editor.isEditable()).toBe(false);
  });
});

// --- Undo across loads ------------------------------------------------------

describe('undo after a load', () => {
  it('never brings the previous chapter back', async () => {
    const world = setup();
    world.files.set('p1/a', documentOf('Chapter A'));
    world.files.set('p1/b', documentOf('Chapter B'));
    await world.autosave.open(A);
    type(world.editor, ' typed');
    await world.autosave.open(B);

    world.editor.dispatchCommand(UNDO_COMMAND, undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(textOf(world.editor)).toBe('Chapter B');
  });

  it('still undoes the first change made after the load', async () => {
    const world = setup();
    world.files.set('p1/a', documentOf('Chapter A'));
    await world.autosave.open(A);
    type(world.editor, ' typed');
    world.editor.dispatchCommand(UNDO_COMMAND, undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(textOf(world.editor)).toBe('Chapter A');
  });
});

// --- Saving ---------------------------------------------------------------

describe('saving', () => {
  it('saves 1,500 ms after the last counted change, with the content and word count', async () => {
    const world = setup();
    await world.autosave.open(A);
    type(world.editor, 'Hello there');
    await vi.advanceTimersByTimeAsync(saveDelayMs - 1);
    expect(world.saves()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);

    expect(world.saves()).toEqual([
      { projectId: 'p1', chapterId: 'a', content: JSON.stringify(world.editor.getEditorState().toJSON()), wordCount: 2 },
    ]);
    expect(world.store.wordCounts).toEqual([['a', 2]]);
    expect(world.store.text).toBe('Hello there');
  });

  it('writes the editor form: compact JSON in the stored key order', async () => {
    const world = setup();
    await world.autosave.open(A);
    type(world.editor, 'Hi');
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    const content = world.saves()[0].content as string;
    expect(content).toMatch(
      /^\{"root":\{"children":\[\{"children":\[\{"detail":0,"format":0,"mode":"normal","style":"","text":"Hi","type":"text","version":1\}\],"direction":(null|"ltr"),"format":"","indent":0,"type":"paragraph","version":1,"textFormat":0,"textStyle":""\}\],"direction":(null|"ltr"),"format":"","indent":0,"type":"root","version":1\}\}$/,
    );
  });

  it('restarts the timer at every counted change, so continuous typing saves once', async () => {
    const world = setup();
    await world.autosave.open(A);
    for (let step = 0; step < 5; step += 1) {
      type(world.editor, `w${step} `);
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(world.saves()).toEqual([]);
    await vi.advanceTimersByTimeAsync(500);
    expect(world.saves()).toHaveLength(1);
    expect(world.saves()[0].wordCount).toBe(5);
  });

  it.each([
    ['an untagged edit', undefined, 1],
    ['an accepted suggestion', GHOST_ACCEPT_TAG, 1],
    ['an entity rescan', ENTITY_SCAN_TAG, 1],
    ['a suggestion shown', GHOST_TAG, 0],
  ])('%s starts the save timer or not', async (_name, tag, expectedSaves) => {
    const world = setup();
    await world.autosave.open(A);
    type(world.editor, 'word', tag);
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    expect(world.saves()).toHaveLength(expectedSaves);
  });

  it('counts entity names as words and leaves a suggestion out of the file', async () => {
    const world = setup();
    await world.autosave.open(A);
    type(world.editor, 'Then ');
    append(world.editor, () => createEntityNode('Mara Vell', 'character'));
    append(world.editor, () => createGhostNode(' walked away slowly'));
    await vi.advanceTimersByTimeAsync(saveDelayMs);

    const [save] = world.saves();
    expect(save.wordCount).toBe(3);
    expect(save.content).toContain('{"type":"entity","version":1,"text":"Mara Vell","entityType":"character"}');
    expect(save.content).not.toContain('ghost');
    expect(save.content).not.toContain('walked');
  });

  it('saves a change to the chapter it was made in, even after another chapter opened', async () => {
    const world = setup();
    world.files.set('p1/b', documentOf('Chapter B'));
    await world.autosave.open(A);
    type(world.editor, 'Text of A');
    await world.autosave.open(B);
    await vi.advanceTimersByTimeAsync(saveDelayMs);

    expect(world.saves().map((save) => [save.chapterId, save.wordCount])).toEqual([['a', 3]]);
    expect(world.files.get('p1/a')).toContain('Text of A');
    expect(world.files.get('p1/b')).toBe(documentOf('Chapter B'));
    // The store keeps the open chapter's text, not the one just saved.
    expect(world.store.text).toBe('Chapter B');
  });

  it('still saves the chapter the writer left when the next one is changed within the pause', async () => {
    const world = setup();
    await world.autosave.open(A);
    type(world.editor, 'Text of A');
    await vi.advanceTimersByTimeAsync(saveDelayMs - 500);
    await world.autosave.open(B);
    type(world.editor, 'Text of B here');

    // A's save leaves at once; B's waits for its own pause.
    expect(world.saves().map((save) => [save.chapterId, save.wordCount])).toEqual([['a', 3]]);
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    expect(world.saves().map((save) => [save.chapterId, save.wordCount])).toEqual([
      ['a', 3],
      ['b', 4],
    ]);
    expect(world.files.get('p1/a')).toContain('Text of A');
    expect(world.files.get('p1/b')).toContain('Text of B here');
    expect(world.files.get('p1/b')).not.toContain('Text of A');
  });

  it('saves nothing under a chapter whose load is still pending', async () => {
    const world = setup({ manual: true });
    const first = world.autosave.open(A);
    world.calls[0].resolve('');
    await first;
    type(world.editor, 'Text of A');
    const slow = world.autosave.open(B);
    // A change made while B loads (a rescan of A's text) is not saved.
    type(world.editor, ' more', ENTITY_SCAN_TAG);
    await vi.advanceTimersByTimeAsync(saveDelayMs);

    const saves = world.saves();
    expect(saves.map((save) => save.chapterId)).toEqual(['a']);
    expect(saves[0].content).not.toContain('more');

    world.calls.find((call) => call.cmd === 'load_chapter' && call.args.chapterId === 'b')!.resolve('');
    await slow;
    await vi.advanceTimersByTimeAsync(saveDelayMs * 2);
    expect(world.saves().map((save) => save.chapterId)).toEqual(['a']);
  });
});

describe('the order of saves', () => {
  it('sends a newer save of a chapter only after the older one answered, and only the newest waits', async () => {
    const world = setup({ manual: true });
    const opening = world.autosave.open(A);
    world.calls[0].resolve('');
    await opening;

    for (const word of ['one', 'two', 'three']) {
      type(world.editor, ` ${word}`);
      await vi.advanceTimersByTimeAsync(saveDelayMs);
    }
    // The first is on its way; "two" was replaced by "three" while waiting.
    expect(world.saves().map((save) => save.wordCount)).toEqual([1]);

    world.calls.filter((call) => call.cmd === 'save_chapter')[0].resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(world.saves().map((save) => save.wordCount)).toEqual([1, 3]);
  });

  it('does not hold back saves of another chapter', async () => {
    const world = setup({ manual: true });
    const opening = world.autosave.open(A);
    world.calls[0].resolve('');
    await opening;
    type(world.editor, 'a');
    await vi.advanceTimersByTimeAsync(saveDelayMs);

    const next = world.autosave.open(B);
    world.calls.find((call) => call.args.chapterId === 'b')!.resolve('');
    await next;
    type(world.editor, 'b');
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    expect(world.saves().map((save) => save.chapterId)).toEqual(['a', 'b']);
  });
});

describe('a long chapter, read in slices after the pause', () => {
  // Each slice reads a single paragraph: the clock moves on by more than a
  // slice at every look.
  async function openLongChapter() {
    const world = setup();
    world.files.set('p1/a', documentOf('One.', 'Two.', 'Three.', 'Four.'));
    await world.autosave.open(A);
    let now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (now += 1000));
    type(world.editor, ' Five.');
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    return world;
  }

  it('sends nothing until the whole state is read, and counts as unsaved meanwhile', async () => {
    const world = await openLongChapter();
    const state = world.editor.getEditorState();
    expect(world.saves()).toEqual([]);
    expect(world.autosave.hasUnsavedChanges()).toBe(true);
    // Four paragraphs, the first read when the pause ended, then the task
    // that hands the save on.
    for (let task = 1; task <= 4; task += 1) {
      expect(world.saves()).toEqual([]);
      await vi.advanceTimersToNextTimerAsync();
    }
    expect(world.saves()).toEqual([
      { projectId: 'p1', chapterId: 'a', content: JSON.stringify(state.toJSON()), wordCount: 5 },
    ]);
    expect(world.autosave.hasUnsavedChanges()).toBe(false);
  });

  it('sends a key typed meanwhile after the state before it, so the file ends with the newest', async () => {
    const world = await openLongChapter();
    const older = JSON.stringify(world.editor.getEditorState().toJSON());
    type(world.editor, ' Six.');
    const newer = JSON.stringify(world.editor.getEditorState().toJSON());
    await vi.advanceTimersByTimeAsync(saveDelayMs * 2);
    expect(world.saves().map((save) => save.content)).toEqual([older, newer]);
    expect(world.files.get('p1/a')).toBe(newer);
    expect(world.store.wordCounts).toEqual([['a', 5], ['a', 6]]);
  });

  it('is finished at once when the window closes, before the newer pending save', async () => {
    const world = await openLongChapter();
    const older = JSON.stringify(world.editor.getEditorState().toJSON());
    type(world.editor, ' Six.');
    const newer = JSON.stringify(world.editor.getEditorState().toJSON());
    await world.autosave.flush();
    // The older one went out; the newer one waited for its answer and replaced nothing older.
    expect(world.saves().map((save) => save.content)).toEqual([older, newer]);
    expect(world.files.get('p1/a')).toBe(newer);
    await vi.advanceTimersByTimeAsync(saveDelayMs * 2);
    expect(world.saves()).toHaveLength(2);
  });

  it('is dropped when its chapter is deleted meanwhile', async () => {
    const world = await openLongChapter();
    await world.deleteChapter(A);
    await vi.advanceTimersByTimeAsync(saveDelayMs * 2);
    expect(world.saves()).toEqual([]);
    expect(world.files.has('p1/a')).toBe(false);
    expect(world.autosave.hasUnsavedChanges()).toBe(false);
  });
});

describe('a failed save', () => {
  it('is shown, sent again at the next pause, and cleared once it succeeds', async () => {
    const world = setup({ manual: true });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const opening = world.autosave.open(A);
    world.calls[0].resolve('');
    await opening;
    type(world.editor, 'precious words');
    await vi.advanceTimersByTimeAsync(saveDelayMs);

    world.calls.filter((call) => call.cmd === 'save_chapter')[0].reject('No space left on device');
    await vi.advanceTimersByTimeAsync(0);
    expect([...world.status.unsaved.values()]).toEqual(['No space left on device']);
    // The store already shows the new count although the file is unchanged.
    expect(world.store.wordCounts).toEqual([['a', 2]]);

    await vi.advanceTimersByTimeAsync(saveDelayMs);
    const saves = world.calls.filter((call) => call.cmd === 'save_chapter');
    expect(saves).toHaveLength(2);
    expect(saves[1].args).toEqual(saves[0].args);

    saves[1].resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(world.status.unsaved.size).toBe(0);
  });

  it('gives way to a newer save of the same chapter', async () => {
    const world = setup({ manual: true });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const opening = world.autosave.open(A);
    world.calls[0].resolve('');
    await opening;
    type(world.editor, 'old');
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    world.calls.filter((call) => call.cmd === 'save_chapter')[0].reject('busy');
    await vi.advanceTimersByTimeAsync(0);

    type(world.editor, ' new');
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    const saves = world.saves();
    expect(saves).toHaveLength(2);
    expect(saves[1].wordCount).toBe(2);
  });

  it('is not backed up', async () => {
    const world = setup({ manual: true, user: { id: 'u1' } });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const opening = world.autosave.open(A);
    world.calls[0].resolve('');
    await opening;
    type(world.editor, 'words');
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    world.calls.filter((call) => call.cmd === 'save_chapter')[0].reject('busy');
    await vi.advanceTimersByTimeAsync(0);
    expect(world.backups).toEqual([]);
  });
});

describe('deleting a chapter', () => {
  // A world whose calls the test answers, with A open and empty.
  async function openedByHand() {
    const world = setup({ manual: true });
    const opening = world.autosave.open(A);
    world.calls[0].resolve('');
    await opening;
    return world;
  }

  it('drops the save still waiting for its pause, so the file does not come back', async () => {
    const world = setup();
    await world.autosave.open(A);
    type(world.editor, 'Words the writer deletes');
    await vi.advanceTimersByTimeAsync(saveDelayMs - 500);
    await world.deleteChapter(A);
    await vi.advanceTimersByTimeAsync(saveDelayMs * 3);

    expect(world.saves()).toEqual([]);
    expect(world.files.has('p1/a')).toBe(false);
    expect(world.autosave.hasUnsavedChanges()).toBe(false);
  });

  it('is sent after the save on its way has answered, and nothing typed meanwhile follows it', async () => {
    const world = await openedByHand();
    type(world.editor, 'first');
    await vi.advanceTimersByTimeAsync(saveDelayMs);

    const deleting = world.deleteChapter(A);
    type(world.editor, ' second');
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    expect(world.commands()).toEqual(['load_chapter', 'save_chapter']);

    world.calls[1].resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(world.commands()).toEqual(['load_chapter', 'save_chapter', 'delete_chapter']);
    world.calls[2].resolve(null);
    await deleting;
    // The editor shows the deleted chapter until the next one has loaded.
    type(world.editor, ' third');
    await vi.advanceTimersByTimeAsync(saveDelayMs * 3);

    expect(world.commands()).toEqual(['load_chapter', 'save_chapter', 'delete_chapter']);
    expect(world.autosave.hasUnsavedChanges()).toBe(false);
  });

  it('sends the save made meanwhile when the chapter could not be deleted', async () => {
    const world = await openedByHand();
    type(world.editor, 'kept words');
    const deleting = world.deleteChapter(A);
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    expect(world.commands()).toEqual(['load_chapter', 'delete_chapter']);
    expect(world.autosave.hasUnsavedChanges()).toBe(true);

    world.calls[1].reject('Cannot delete the only chapter');
    await expect(deleting).rejects.toBe('Cannot delete the only chapter');
    expect(world.saves().map((save) => save.wordCount)).toEqual([2]);
  });

  it('does not send a failed save of it again, nor report it unsaved', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const world = await openedByHand();
    type(world.editor, 'words');
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    world.calls[1].reject('No space left on device');
    await vi.advanceTimersByTimeAsync(0);
    expect(world.status.unsaved.size).toBe(1);

    const deleting = world.deleteChapter(A);
    await vi.advanceTimersByTimeAsync(0);
    world.calls[2].resolve(null);
    await deleting;
    await vi.advanceTimersByTimeAsync(saveDelayMs * 3);

    expect(world.saves()).toHaveLength(1);
    expect(world.status.unsaved.size).toBe(0);
    expect(world.autosave.hasUnsavedChanges()).toBe(false);
  });
});

describe('cloud backup after a save', () => {
  it('uploads exactly the saved content for a signed-in writer', async () => {
    const world = setup({ user: { id: 'u1' } });
    await world.autosave.open(A);
    type(world.editor, 'Backed up');
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    expect(world.backups).toEqual([{ user: { id: 'u1' }, projectId: 'p1', chapterId: 'a', content: world.saves()[0].content }]);
  });

  it('does not back up a save made while signed out, even after signing in', async () => {
    const world = setup();
    await world.autosave.open(A);
    type(world.editor, 'first');
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    world.signIn({ id: 'u1' });
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    expect(world.backups).toEqual([]);

    type(world.editor, ' second');
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    expect(world.backups.map((backup) => backup.content)).toEqual([world.saves()[1].content]);
  });

  it('warns when the upload fails and lets the save stand', async () => {
    const world = setup({ user: { id: 'u1' } });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    world.failBackups(new Error('Bucket not found'));
    await world.autosave.open(A);
    type(world.editor, 'words');
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    expect(warn).toHaveBeenCalledWith('[CloudBackup]', new Error('Bucket not found'));
    expect(world.status.unsaved.size).toBe(0);
  });
});

describe('flushing before the window closes', () => {
  it('sends the pending save at once and resolves when it has answered', async () => {
    const world = setup({ manual: true });
    const opening = world.autosave.open(A);
    world.calls[0].resolve('');
    await opening;
    type(world.editor, 'last words');

    let flushed = false;
    const flushing = world.autosave.flush().then(() => {
      flushed = true;
    });
    expect(world.saves()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(flushed).toBe(false);

    world.calls.filter((call) => call.cmd === 'save_chapter')[0].resolve(null);
    await flushing;
    expect(flushed).toBe(true);
  });

  it('sends a pending save when the autosave stops', async () => {
    const world = setup();
    await world.autosave.open(A);
    type(world.editor, 'words');
    world.stop();
    expect(world.saves()).toHaveLength(1);
  });
});

describe('reading the open chapter again after its file was rewritten', () => {
  it('shows the new file, tells the store, and does not save it back', async () => {
    const world = setup();
    world.files.set('p1/a', documentOf('Marcus drove the AMG.'));
    await world.autosave.open(A);
    world.files.set('p1/a', documentOf('Marcus drove the BMW.'));

    await world.autosave.reload();
    await vi.advanceTimersByTimeAsync(saveDelayMs * 3);

    expect(textOf(world.editor)).toBe('Marcus drove the BMW.');
    expect(world.store.text).toBe('Marcus drove the BMW.');
    expect(world.saves()).toEqual([]);
    // Undo cannot bring the old wording back into the file.
    world.editor.dispatchCommand(UNDO_COMMAND, undefined);
    expect(textOf(world.editor)).toBe('Marcus drove the BMW.');
  });

  it('reads the chapter the writer opened last, even while its load is pending', async () => {
    const world = setup({ manual: true });
    const first = world.autosave.open(A);
    world.calls[0].resolve(documentOf('Chapter A'));
    await first;
    void world.autosave.open(B);

    const reloading = world.autosave.reload();
    const loads = world.calls.filter((call) => call.cmd === 'load_chapter');
    expect(loads.map((call) => call.args.chapterId)).toEqual(['a', 'b', 'b']);
    loads[2].resolve(documentOf('Chapter B, rewritten'));
    await reloading;
    loads[1].resolve(documentOf('Chapter B'));
    await vi.advanceTimersByTimeAsync(0);

    expect(textOf(world.editor)).toBe('Chapter B, rewritten');
    expect(world.autosave.loadedChapter()).toEqual(B);
  });

  it('does nothing before any chapter was opened', async () => {
    const world = setup();
    await world.autosave.reload();
    expect(world.calls).toEqual([]);
  });
});

describe('telling whether changes are still unsaved', () => {
  it.each([
    ['nothing was typed', 'none', false],
    ['a save waits for its pause', 'pending', true],
    ['a save is on its way', 'sending', true],
    ['the save failed', 'failed', true],
    ['the save answered', 'saved', false],
  ] as const)('when %s', async (_name, stage, unsaved) => {
    const world = setup({ manual: true });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const opening = world.autosave.open(A);
    world.calls[0].resolve('');
    await opening;
    if (stage !== 'none') type(world.editor, 'words');
    if (stage === 'sending' || stage === 'failed' || stage === 'saved') world.autosave.saveNow();
    const save = world.calls.find((call) => call.cmd === 'save_chapter');
    if (stage === 'failed') save?.reject('Disk full');
    if (stage === 'saved') save?.resolve(null);
    await vi.advanceTimersByTimeAsync(0);

    expect(world.autosave.hasUnsavedChanges()).toBe(unsaved);
  });
});

describe('follow-ups', () => {
  it('follow the load of a stored document, alive until another chapter opens, and not an empty load', async () => {
    const world = setup();
    world.files.set('p1/a', documentOf('Stored words'));
    await world.autosave.open(A);
    expect(world.loadsFollowed.map(({ chapter, text }) => [chapter, text])).toEqual([[A, 'Stored words']]);
    expect(world.loadsFollowed[0].alive()).toBe(true);
    await world.autosave.open(B);
    expect(world.loadsFollowed[0].alive()).toBe(false);
    expect(world.loadsFollowed).toHaveLength(1);
  });

  it('follow a successful save with its chapter, text and word count, and never a failed one', async () => {
    const world = setup({ manual: true });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const opening = world.autosave.open(A);
    world.calls[0].resolve('');
    await opening;
    type(world.editor, 'three small words');
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    world.calls.filter((call) => call.cmd === 'save_chapter')[0].reject('Disk full');
    await vi.advanceTimersByTimeAsync(0);
    expect(world.savesFollowed).toEqual([]);

    await vi.advanceTimersByTimeAsync(saveDelayMs);
    world.calls.filter((call) => call.cmd === 'save_chapter')[1].resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(world.savesFollowed).toEqual([{ ...A, text: 'three small words', wordCount: 3 }]);
  });
});
