import { $createParagraphNode, $createTextNode, $getRoot, $isElementNode, createEditor, type UpdateListenerPayload } from 'lexical';
import { describe, expect, it } from 'vitest';

import {
  classifyUpdate,
  ENTITY_SCAN_TAG,
  GHOST_ACCEPT_TAG,
  GHOST_TAG,
  LOAD_TAG,
  type UpdateFacts,
  type UpdateListenerName,
  type UpdateVerdict,
} from './updateTags';

const listeners: UpdateListenerName[] = ['autosave', 'bibleSync', 'extraction', 'autocomplete'];

// Each kind of update and what each listener does with it, in the column
// order of `listeners`: C counted (restarts its timer), - ignored,
// S seen as a mere selection change (autocomplete removes a suggestion).
const table: Array<[string, UpdateFacts, string]> = [
  ['a chapter load', dirty(LOAD_TAG), '- C C C'],
  ['accepting a suggestion', dirty(GHOST_ACCEPT_TAG), 'C C C -'],
  ['an entity rescan', dirty(ENTITY_SCAN_TAG), 'C - - C'],
  ['showing or removing a suggestion', dirty(GHOST_TAG), '- - - -'],
  ['an untagged edit (typing, undo, a paste)', dirty(), 'C C C C'],
  ['a caret move', clean(), '- - - S'],
  ['a caret move that carries a load tag', clean(LOAD_TAG), '- - - S'],
];

function dirty(...tags: string[]): UpdateFacts {
  return { dirtyElements: new Map([['root', true]]), dirtyLeaves: new Set(['1']), tags: new Set(tags) };
}

function clean(...tags: string[]): UpdateFacts {
  return { dirtyElements: new Map(), dirtyLeaves: new Set(), tags: new Set(tags) };
}

const verdictOf: Record<string, UpdateVerdict> = { C: 'counted', '-': 'ignored', S: 'selection' };

describe('which listener counts which update', () => {
  it.each(table)('%s', (_name, update, row) => {
    const expected = row.split(' ').map((mark) => verdictOf[mark]);
    expect(listeners.map((listener) => classifyUpdate(listener, update))).toEqual(expected);
  });
});

describe('the facts of real editor updates', () => {
  // The table above is only as good as the dirtiness it is fed; these come
  // from the editor itself.
  function payloads(run: (editor: ReturnType<typeof createEditor>) => void): UpdateListenerPayload[] {
    const editor = createEditor({ namespace: 'test', onError: (error) => { throw error; } });
    editor.setRootElement(document.createElement('div'));
    editor.update(() => $getRoot().append($createParagraphNode()).selectEnd(), { discrete: true });
    const seen: UpdateListenerPayload[] = [];
    editor.registerUpdateListener((payload) => seen.push(payload));
    run(editor);
    return seen;
  }

  it('typing is a counted edit for every listener', () => {
    const [typing] = payloads((editor) =>
      editor.update(() => {
        const paragraph = $getRoot().getFirstChild();
        if ($isElementNode(paragraph)) paragraph.append($createTextNode('word'));
      }, { discrete: true }),
    );
    expect(listeners.map((listener) => classifyUpdate(listener, typing))).toEqual(Array(4).fill('counted'));
  });

  it('moving the caret alone changes no node', () => {
    const [move] = payloads((editor) => {
      editor.update(() => {
        const paragraph = $getRoot().getFirstChild();
        if ($isElementNode(paragraph)) paragraph.append($createTextNode('word'));
      }, { discrete: true });
      editor.update(() => $getRoot().selectStart(), { discrete: true });
    }).slice(1);
    expect(listeners.map((listener) => classifyUpdate(listener, move))).toEqual(['ignored', 'ignored', 'ignored', 'selection']);
  });
});
