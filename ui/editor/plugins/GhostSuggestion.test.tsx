import { createEmptyHistoryState, registerHistory } from '@lexical/history';
import {
  $createParagraphNode,
  $createTextNode,
  $getRoot,
  $getSelection,
  $isRangeSelection,
  createEditor,
  HISTORIC_TAG,
  KEY_TAB_COMMAND,
  REDO_COMMAND,
  UNDO_COMMAND,
  type LexicalEditor,
  type UpdateListenerPayload,
} from 'lexical';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeAiService, plainReply } from '../../assistant/testSupport';
import { createEntityNode, EntityNode } from '../nodes/EntityNode';
import { createGhostNode, GhostNode, isGhostNode } from '../nodes/GhostNode';
import { GHOST_ACCEPT_TAG, GHOST_TAG, LOAD_TAG } from '../updateTags';
import { autocompleteContext, autocompletePrompt, idleDelayMs, registerGhostSuggestion } from './GhostSuggestion';

describe('autocompleteContext', () => {
  const longText = Array.from({ length: 400 }, (_, index) => `w${index}`).join(' ');
  it.each([
    ['nine words give nine pieces: too short', 'one two three four five six seven eight nine', null],
    ['nine words and a trailing space make ten pieces', 'one two three four five six seven eight nine ', 'one two three four five six seven eight nine '],
    ['paragraph breaks become single spaces', 'a b c d e\n\nf g h i j', 'a b c d e f g h i j'],
    ['only the last 300 pieces are sent', longText, longText.split(' ').slice(100).join(' ')],
    ['an empty chapter', '', null],
  ])('%s', (_name, text, expected) => {
    expect(autocompleteContext(text)).toBe(expected);
  });
});

const tenWords = 'one two three four five six seven eight nine ten';

function paragraphText(editor: LexicalEditor): string[] {
  return editor.getEditorState().read(() =>
    $getRoot()
      .getAllTextNodes()
      .map((node) => node.getTextContent()),
  );
}

function ghosts(editor: LexicalEditor): string[] {
  return editor.getEditorState().read(() => {
    const found: string[] = [];
    for (const node of $getRoot().getFirstChildOrThrow<import('lexical').ElementNode>().getChildren()) {
      if (isGhostNode(node)) found.push(node.getSuggestion());
    }
    return found;
  });
}

// A headless editor with its undo history, holding one paragraph of `text`
// with the caret at `offset` (its end by default), followed by `after` when
// given.
function setUp(text: string, { offset, after }: { offset?: number; after?: 'entity' | 'ghost' } = {}) {
  const editor = createEditor({ nodes: [GhostNode, EntityNode], onError: (error) => { throw error; } });
  const history = createEmptyHistoryState();
  registerHistory(editor, history, 1000);
  editor.update(
    () => {
      const paragraph = $createParagraphNode();
      const node = $createTextNode(text);
      paragraph.append(node);
      if (after === 'entity') paragraph.append(createEntityNode('Ann', 'character'));
      if (after === 'ghost') paragraph.append(createGhostNode(' old'));
      $getRoot().clear().append(paragraph);
      const at = offset ?? text.length;
      node.select(at, at);
    },
    { discrete: true },
  );
  const tags: string[][] = [];
  editor.registerUpdateListener((payload: UpdateListenerPayload) => tags.push([...payload.tags]));
  const stop = registerGhostSuggestion(editor, history);
  return { editor, tags, stop };
}

function type(editor: LexicalEditor, text: string) {
  editor.update(
    () => {
      const selection = $getSelection();
      if ($isRangeSelection(selection)) selection.insertText(text);
    },
    { discrete: true },
  );
}

// Taken before the tests fake the timers.
const setTimeoutReal = (done: (value: unknown) => void) => realSetTimeout(() => done(undefined), 0);
const realSetTimeout = globalThis.setTimeout;

// Lets queued editor updates, the request's signing and the fake service's
// answer through; none of them waits on a timer.
async function flush() {
  for (let i = 0; i < 10; i += 1) await new Promise((resolve) => queueMicrotask(() => setTimeoutReal(resolve)));
}

async function settle() {
  await vi.advanceTimersByTimeAsync(idleDelayMs);
  await flush();
}

describe('GhostSuggestion', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it('asks after a 2,000 ms pause, shows the answer after a space, and Tab accepts exactly that text', async () => {
    const ai = fakeAiService();
    ai.answer(() => plainReply('  Hello  '));
    const { editor, tags } = setUp('');
    type(editor, tenWords);

    await vi.advanceTimersByTimeAsync(idleDelayMs - 1);
    expect(ai.requests).toHaveLength(0);
    await settle();
    await vi.waitFor(() => expect(ghosts(editor)).toEqual([' Hello']));

    expect(ai.requests).toEqual([
      {
        messages: [
          { role: 'system', content: autocompletePrompt },
          { role: 'user', content: tenWords },
        ],
        stream: false,
        task: 'chat',
      },
    ]);
    expect(ghosts(editor)).toEqual([' Hello']);
    expect(tags.at(-1)).toEqual(expect.arrayContaining([GHOST_TAG, HISTORIC_TAG]));
    // The suggestion is never chapter text.
    expect(editor.getEditorState().read(() => $getRoot().getTextContent())).toBe(tenWords);

    const event = new KeyboardEvent('keydown', { key: 'Tab', cancelable: true });
    expect(editor.dispatchCommand(KEY_TAB_COMMAND, event)).toBe(true);
    expect(event.defaultPrevented).toBe(true);
    await flush();
    expect(ghosts(editor)).toEqual([]);
    expect(paragraphText(editor).join('')).toBe(`${tenWords} Hello`);
    expect(tags.at(-1)).toContain(GHOST_ACCEPT_TAG);

    // Accepting does not start another suggestion by itself.
    await settle();
    expect(ai.requests).toHaveLength(1);
  });

  it.each([
    ['the caret inside the text', { offset: 3 }],
    ['a text of fewer than ten pieces', { text: 'one two three' }],
    ['a text node followed by a marked name', { after: 'entity' as const }],
  ])('asks nothing with %s', async (_name, options: { text?: string; offset?: number; after?: 'entity' }) => {
    const ai = fakeAiService();
    const { editor } = setUp(options.text ?? tenWords, options);
    // A change that keeps the caret where the case put it.
    editor.update(() => $getRoot().getFirstChildOrThrow().markDirty(), { discrete: true });
    await settle();
    expect(ai.requests).toHaveLength(0);
  });

  it('asks in front of an old ghost and places the new one before it', async () => {
    const ai = fakeAiService();
    ai.answer(() => plainReply('New'));
    const { editor } = setUp(tenWords, { after: 'ghost' });
    editor.update(() => $getRoot().getFirstChildOrThrow().markDirty(), { discrete: true });
    await settle();
    await vi.waitFor(() => expect(ghosts(editor)).toEqual([' New', ' old']));
    expect(ai.requests).toHaveLength(1);
  });

  it('a caret move removes the suggestion and asks nothing new; typing removes it and asks again', async () => {
    const ai = fakeAiService();
    ai.answer(() => plainReply('First.'), () => plainReply('Second.'));
    const { editor } = setUp('');
    type(editor, tenWords);
    await settle();
    await vi.waitFor(() => expect(ghosts(editor)).toEqual([' First.']));

    editor.update(() => $getRoot().getFirstChildOrThrow<import('lexical').ElementNode>().getFirstChildOrThrow<import('lexical').TextNode>().select(0, 0), { discrete: true });
    await flush();
    expect(ghosts(editor)).toEqual([]);
    await settle();
    expect(ai.requests).toHaveLength(1);

    editor.update(() => $getRoot().getFirstChildOrThrow<import('lexical').ElementNode>().getFirstChildOrThrow<import('lexical').TextNode>().selectEnd(), { discrete: true });
    type(editor, ' x');
    await settle();
    await vi.waitFor(() => expect(ghosts(editor)).toEqual([' Second.']));
    expect(ai.requests).toHaveLength(2);
  });

  it('an accepted suggestion is one undo step between the typing before and after it', async () => {
    const ai = fakeAiService();
    ai.answer(() => plainReply('The tide came in.'));
    const { editor } = setUp('');
    type(editor, tenWords);
    await settle();
    await vi.waitFor(() => expect(ghosts(editor)).toEqual([' The tide came in.']));
    editor.dispatchCommand(KEY_TAB_COMMAND, new KeyboardEvent('keydown', { key: 'Tab', cancelable: true }));
    await flush();
    type(editor, '!');

    const shown: string[] = [];
    for (const command of [UNDO_COMMAND, UNDO_COMMAND, UNDO_COMMAND, REDO_COMMAND, REDO_COMMAND]) {
      editor.dispatchCommand(command, undefined);
      await flush();
      shown.push(paragraphText(editor).join(''));
    }
    expect(shown).toEqual([
      `${tenWords} The tide came in.`,
      tenWords,
      '',
      tenWords,
      `${tenWords} The tide came in.`,
    ]);
    expect(ghosts(editor)).toEqual([]);
  });

  it('Tab without a suggestion leaves the key alone', () => {
    fakeAiService();
    const { editor } = setUp(tenWords);
    const event = new KeyboardEvent('keydown', { key: 'Tab', cancelable: true });
    expect(editor.dispatchCommand(KEY_TAB_COMMAND, event)).toBe(false);
    expect(event.defaultPrevented).toBe(false);
  });

  it.each([
    ['an empty answer', () => plainReply('   '), false],
    ['an answer of zero-width spaces and a word joiner', () => plainReply('\u200B\u200B\u2060'), false],
    ['an answer of a byte-order mark, a soft hyphen and white space', () => plainReply(' \uFEFF\u00AD\n'), false],
    ['an answer that arrives while the editor is read-only', () => plainReply('Late.'), true],
  ])('shows nothing for %s, and Tab writes nothing', async (_name, reply, lock) => {
    const ai = fakeAiService();
    let answered = false;
    const { editor } = setUp('');
    ai.answer(async () => {
      if (lock) editor.setEditable(false);
      answered = true;
      return reply();
    });
    type(editor, tenWords);
    await settle();
    await vi.waitFor(() => expect(answered).toBe(true));
    await flush();
    expect(ghosts(editor)).toEqual([]);
    expect(editor.dispatchCommand(KEY_TAB_COMMAND, new KeyboardEvent('keydown', { key: 'Tab', cancelable: true }))).toBe(false);
    expect(paragraphText(editor).join('')).toBe(tenWords);
  });

  // A chapter load, as autosave makes it, then the writer's click at the end
  // of the text that came in.
  function load(editor: LexicalEditor, text: string) {
    editor.update(
      () => {
        $getRoot().clear().append($createParagraphNode().append($createTextNode(text)));
      },
      { tag: LOAD_TAG, discrete: true },
    );
    editor.update(() => $getRoot().selectEnd(), { discrete: true });
  }

  it.each<[string, (editor: LexicalEditor) => void, string[]]>([
    ['another chapter opened is dropped', (editor) => load(editor, 'The harbour was empty and the gulls slept on the posts.'), []],
    [
      'the chapter opened again after another one is dropped',
      (editor) => {
        load(editor, 'The harbour was empty.');
        load(editor, tenWords);
      },
      [],
    ],
    ['typing on in the same chapter still shows', (editor) => type(editor, ' eleven'), [' Late.']],
  ])('an answer that arrives after %s', async (_name, meanwhile, shown) => {
    const ai = fakeAiService();
    const { editor } = setUp('');
    ai.answer(async () => {
      meanwhile(editor);
      return plainReply('Late.');
    });
    type(editor, tenWords);
    await settle();
    await vi.waitFor(() => expect(ai.requests).toHaveLength(1));
    await flush();
    expect(ghosts(editor)).toEqual(shown);
    // Tab has no suggestion to put into the text.
    if (shown.length === 0) expect(editor.dispatchCommand(KEY_TAB_COMMAND, new KeyboardEvent('keydown', { key: 'Tab' }))).toBe(false);
  });

  it('logs a refused request and shows nothing', async () => {
    const ai = fakeAiService();
    ai.answer(() => new Response('busy', { status: 429 }));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { editor } = setUp('');
    type(editor, tenWords);
    await settle();
    await vi.waitFor(() => expect(errors).toHaveBeenCalledWith('[GhostSuggestion]', expect.anything()));
    expect(ghosts(editor)).toEqual([]);
  });

  it('undo and redo never bring back a suggestion', async () => {
    const ai = fakeAiService();
    ai.answer(() => plainReply('Ghost.'));
    const { editor } = setUp('');
    type(editor, tenWords);
    await settle();
    await vi.waitFor(() => expect(ghosts(editor)).toEqual([' Ghost.']));
    // Typing on while the suggestion shows records a state that still holds it.
    type(editor, ' more');
    const recorded = editor.getEditorState();
    await flush();
    expect(ghosts(editor)).toEqual([]);
    editor.setEditorState(recorded, { tag: HISTORIC_TAG });
    await flush();
    expect(ghosts(editor)).toEqual([]);
  });
});
