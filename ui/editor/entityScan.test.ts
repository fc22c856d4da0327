import {
  $createParagraphNode,
  $createTextNode,
  $getRoot,
  $getSelection,
  $isElementNode,
  $isRangeSelection,
  $isTextNode,
  $setCompositionKey,
  createEditor,
  type ElementNode,
  type LexicalEditor,
  type LexicalNode,
  type TextNode,
} from 'lexical';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { firstName, NameMap, type NameEntry } from './entityScan';
import { createEntityNode, EntityNode, isEntityNode } from './nodes/EntityNode';
import { GhostNode } from './nodes/GhostNode';
import { startStreaming } from './streamingRuns';
import { ENTITY_SCAN_TAG } from './updateTags';
import { EntityHighlighter, rescanDelayMs, rescanYieldMs } from './plugins/EntityHighlightPlugin';

type Piece = string | { bold: string } | { mark: string; type?: string };

function editorWith(pieces: Piece[]): LexicalEditor {
  const editor = createEditor({ nodes: [GhostNode, EntityNode], onError: (error) => { throw error; } });
  editor.update(
    () => {
      const paragraph = $createParagraphNode();
      for (const piece of pieces) {
        if (typeof piece === 'string') paragraph.append($createTextNode(piece));
        else if ('bold' in piece) paragraph.append($createTextNode(piece.bold).toggleFormat('bold'));
        else paragraph.append(createEntityNode(piece.mark, piece.type ?? 'character', 'old'));
      }
      $getRoot().clear().append(paragraph);
    },
    { discrete: true },
  );
  return editor;
}

// The paragraph as a list: plain text as is, bold text as *text*, marks as [text].
function describeNodes(editor: LexicalEditor): string[] {
  return editor.getEditorState().read(() => {
    const paragraph = $getRoot().getFirstChild();
    if (!$isElementNode(paragraph)) return [];
    return paragraph.getChildren().map((node: LexicalNode) => {
      if (isEntityNode(node)) return `[${node.getTextContent()}]`;
      if ($isTextNode(node)) return node.hasFormat('bold') ? `*${node.getTextContent()}*` : node.getTextContent();
      return '?';
    });
  });
}

function extracted(...names: string[]) {
  return names.map((name) => ({ type: 'character', name, description: `${name}!` }));
}

function mapOf(...names: string[]): NameMap {
  const map = new NameMap();
  map.addExtracted(extracted(...names));
  return map;
}

// A rescan as the program makes it, in slices of one block each, run to its end.
function rescan(editor: LexicalEditor, names: string[]) {
  const highlighter = new EntityHighlighter(editor, 0);
  highlighter.names.addExtracted(extracted(...names));
  highlighter.rescan();
  vi.runAllTimers();
}

describe('rescan', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each<[string, Piece[], string[], string[], string[]]>([
    [
      'the longer name wins; the next rescan marks the shorter one in the rest',
      ['Annabel met Ann.'],
      ['Ann', 'Annabel'],
      ['[Annabel]', ' met Ann.'],
      ['[Annabel]', ' met ', '[Ann]', '.'],
    ],
    ['a name inside a longer word, in the writer’s case', ['The Annual fair'], ['ann'], ['The ', '[Ann]', 'ual fair'], ['The ', '[Ann]', 'ual fair']],
    ['a name after İ, which lowers to two units', ['İAnn went'], ['Ann'], ['İ', '[Ann]', ' went'], ['İ', '[Ann]', ' went']],
    ['a name in bold loses its bold; the text around it keeps it', [{ bold: 'Sir Ann rides' }], ['Ann'], ['*Sir *', '[Ann]', '* rides*'], ['*Sir *', '[Ann]', '* rides*']],
    ['a mark whose name is gone turns back into plain text', [{ mark: 'Bob' }, ' and Ann'], ['Ann'], ['Bob and ', '[Ann]'], ['Bob and ', '[Ann]']],
    ['a whole node that is the name', ['Ann'], ['Ann'], ['[Ann]'], ['[Ann]']],
  ])('%s', (_name, pieces, names, afterOne, afterTwo) => {
    const editor = editorWith(pieces);
    const text = editor.getEditorState().read(() => $getRoot().getTextContent());
    rescan(editor, names);
    expect(describeNodes(editor)).toEqual(afterOne);
    rescan(editor, names);
    expect(describeNodes(editor)).toEqual(afterTwo);
    // The chapter's text never changes.
    expect(editor.getEditorState().read(() => $getRoot().getTextContent())).toBe(text);
  });

  it('a mark takes the entry of its name', () => {
    const editor = editorWith(['Ann']);
    rescan(editor, ['ANN']);
    const entity = editor.getEditorState().read(() => {
      const node = $getRoot().getFirstChildOrThrow<ElementNode>().getFirstChild();
      return isEntityNode(node) ? [node.getTextContent(), node.getEntityType(), node.getDescription()] : null;
    });
    expect(entity).toEqual(['Ann', 'character', 'ANN!']);
  });
});

describe('NameMap', () => {
  it('skips blank names and keeps the place of a name entered again', () => {
    const map = new NameMap();
    map.addExtracted([
      { type: 'character', name: 'Bo', description: 'first' },
      { type: 'lore', name: '   ', description: 'blank' },
      { type: 'lore', name: '', description: 'empty' },
      { type: 'lore', name: 42, description: 'not text' },
      null,
      { type: 'location', name: 'Al', description: 'second' },
      { type: 'event', name: 'BO', description: 'again' },
    ]);
    expect(map.scanOrder()).toEqual([
      ['bo', { name: 'BO', entity_type: 'event', description: 'again' }],
      ['al', { name: 'Al', entity_type: 'location', description: 'second' }],
    ]);
  });

  it('a list of world entities replaces everything', () => {
    const map = mapOf('Extracted');
    map.replaceWithWorldEntities([{ entity_type: 'location', name: 'Harbour', description: 'Wet' }]);
    expect(map.scanOrder()).toEqual([['harbour', { name: 'Harbour', entity_type: 'location', description: 'Wet' }]]);
  });

  it('orders longest first', () => {
    expect(firstName('Ann and Annabel', mapOf('Ann', 'Annabel').scanOrder())?.span).toEqual([8, 15]);
  });
});

// Fake timers, and a page that lays nothing out (the editor brings a caret it
// puts into the page into view), emptied after each test.
function onTestPage(): void {
  beforeEach(() => {
    vi.useFakeTimers();
    Range.prototype.getBoundingClientRect = () => new DOMRect();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    document.body.replaceChildren();
    delete (Range.prototype as Partial<Range>).getBoundingClientRect;
  });
}

describe('EntityHighlighter', () => {
  onTestPage();

  it('marks the names 600 ms after the last request, not at all without names, and leaves the focus and the selection in the chat box', () => {
    const editor = editorWith(['Ann waits']);
    const root = document.createElement('div');
    root.contentEditable = 'true';
    const chatBox = document.createElement('textarea');
    document.body.append(root, chatBox);
    editor.setRootElement(root);
    editor.update(() => $getRoot().selectEnd(), { discrete: true });
    chatBox.focus();
    getSelection()!.collapse(document.body, 0);
    const highlighter = new EntityHighlighter(editor);
    highlighter.schedule();
    vi.advanceTimersByTime(rescanDelayMs);
    expect(describeNodes(editor)).toEqual(['Ann waits']);

    highlighter.names.addExtracted([{ type: 'character', name: 'Ann', description: '' }]);
    highlighter.schedule();
    vi.advanceTimersByTime(rescanDelayMs - 1);
    highlighter.schedule();
    vi.advanceTimersByTime(rescanDelayMs - 1);
    expect(describeNodes(editor)).toEqual(['Ann waits']);
    vi.advanceTimersByTime(1);
    expect(describeNodes(editor)).toEqual(['[Ann]', ' waits']);
    expect(root.querySelector('[data-testid="entity-mark"]')?.textContent).toBe('Ann');
    expect(document.activeElement).toBe(chatBox);
    expect(getSelection()!.anchorNode).toBe(document.body);
  });
});

// The rescan as it was first written: the whole chapter in one update. Every
// mark turns back into plain text, then each text node takes at most one
// name. A rescan in slices must leave the chapter exactly as this does.
function $rescanAtOnce(names: Array<[string, NameEntry]>): void {
  const entities: LexicalNode[] = [];
  const texts: TextNode[] = [];
  const collect = (node: LexicalNode): void => {
    if (isEntityNode(node)) entities.push(node);
    else if ($isTextNode(node) && node.getType() === 'text') texts.push(node);
    else if ($isElementNode(node)) for (const child of node.getChildren()) collect(child);
  };
  collect($getRoot());
  for (const entity of entities) {
    const plain = $createTextNode(entity.getTextContent());
    entity.replace(plain);
    texts.push(plain);
  }
  for (const node of texts) {
    const value = node.getTextContent();
    const found = firstName(value, names);
    if (!found) continue;
    const [start, end] = found.span;
    let target: TextNode;
    if (start === 0 && end === value.length) target = node;
    else if (start === 0) target = node.splitText(end)[0];
    else target = node.splitText(start, end)[1];
    target.replace(createEntityNode(value.slice(start, end), found.entry.entity_type, found.entry.description));
  }
}

// Pieces of a stored paragraph: plain text, bold text, a mark, a line break
// or a tab. The fixture is read from its stored form, as a chapter is opened.
type StoredPiece = string | { bold: string } | { mark: string; description?: string } | 'br' | 'tab';

function storedChapter(paragraphs: StoredPiece[][]): string {
  const text = (value: string, format = 0) => ({ detail: 0, format, mode: 'normal', style: '', text: value, type: 'text', version: 1 });
  const node = (piece: StoredPiece) => {
    if (piece === 'br') return { type: 'linebreak', version: 1 };
    if (piece === 'tab') return { detail: 2, format: 0, mode: 'normal', style: '', text: '\t', type: 'tab', version: 1 };
    if (typeof piece === 'string') return text(piece);
    if ('bold' in piece) return text(piece.bold, 1);
    return { type: 'entity', version: 1, text: piece.mark, entityType: 'character', ...(piece.description === undefined ? {} : { description: piece.description }) };
  };
  const children = paragraphs.map((pieces) => ({ children: pieces.map(node), direction: 'ltr', format: '', indent: 0, type: 'paragraph', version: 1, textFormat: 0, textStyle: '' }));
  return JSON.stringify({ root: { children, direction: 'ltr', format: '', indent: 0, type: 'root', version: 1 } });
}

function openedEditor(stored: string): LexicalEditor {
  const editor = createEditor({ nodes: [GhostNode, EntityNode], onError: (error) => { throw error; } });
  editor.setEditorState(editor.parseEditorState(stored));
  return editor;
}

const stored = (editor: LexicalEditor) => JSON.stringify(editor.getEditorState().toJSON());

const chapter = storedChapter([
  // A name inside a word, and a saved mark with the text after it in two.
  ['The Annual fair at ', { mark: 'Kestrel Bay', description: 'Kestrel Bay!' }, ' ', 'opened.'],
  // Names that begin longer names, in several letter cases.
  ['Annabel met Ann and ANNABEL again, and Ann once more.'],
  // Bold names, one of them the whole node.
  [{ bold: 'Sir Ann rides' }, ' and ', { bold: 'Mara' }, '.'],
  // Marks of names no longer known, side by side, in another case, or with
  // a description that has changed.
  [{ mark: 'Bob' }, ' and Ann', { mark: 'Annabel', description: 'Annabel!' }, { mark: 'mara', description: 'old' }, 'x'],
  ['Nothing here at all.'],
  [],
  // Marks and names around a line break and a tab.
  ['x', { mark: 'Mara', description: 'Mara!' }, 'y Ann', 'br', 'Mara', 'tab', 'rows to Kestrel Bay.'],
  // Already as a rescan leaves it.
  [{ mark: 'Mara', description: 'Mara!' }, ' walked to ', { mark: 'Kestrel Bay', description: 'Kestrel Bay!' }, '.'],
  [{ bold: 'Bold and ' }, { mark: 'Mara', description: 'Mara!' }, ' plain.'],
  [{ mark: 'Mara', description: 'Mara!' }, { bold: ' rode home.' }],
  // A mark with the text after it in two, where only the name's entry changes.
  [{ mark: 'Mara', description: 'Mara!' }, ' sang', ' softly.'],
]);

describe('a rescan in slices', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function scanUpdates(editor: LexicalEditor): string[][] {
    const tags: string[][] = [];
    editor.registerUpdateListener(({ tags: updateTags }) => {
      if (updateTags.has(ENTITY_SCAN_TAG)) tags.push([...updateTags]);
    });
    return tags;
  }

  it('leaves the chapter exactly as one update over the whole chapter does, rescan after rescan', () => {
    const reference = openedEditor(chapter);
    const sliced = openedEditor(chapter);
    const updates = scanUpdates(sliced);
    const highlighter = new EntityHighlighter(sliced, 0);
    const referenceNames = new NameMap();
    const rounds: Array<[string, (map: NameMap) => void]> = [
      ['names found', (map) => map.addExtracted(extracted('Ann', 'Annabel', 'Mara', 'Kestrel Bay'))],
      ['the same names again', () => {}],
      ['a description changed', (map) => map.addExtracted([{ type: 'character', name: 'MARA', description: 'new' }])],
      ['a type changed and a name added', (map) => map.addExtracted([{ type: 'location', name: 'Mara', description: 'new' }, ...extracted('fair')])],
      ['names no longer known', (map) => map.replaceWithWorldEntities([{ entity_type: 'character', name: 'Annabel', description: 'Annabel!' }])],
      ['nothing left to change', () => {}],
    ];
    for (const [round, change] of rounds) {
      change(referenceNames);
      change(highlighter.names);
      reference.update(() => $rescanAtOnce(referenceNames.scanOrder()), { discrete: true });
      highlighter.rescan();
      vi.runAllTimers();
      expect(stored(sliced), round).toBe(stored(reference));
    }
    // The chapter was changed in several updates.
    expect(updates.length).toBeGreaterThan(rounds.length);
  });

  it('keeps what the writer types between slices, and scans a block as it is when its slice comes', () => {
    const paragraphs: StoredPiece[][] = [['Ann rows.'], ['Mara waits.'], ['Bo sleeps.'], ['Ann again.']];
    const editor = openedEditor(storedChapter(paragraphs));
    const highlighter = new EntityHighlighter(editor, 0);
    highlighter.names.addExtracted(extracted('Ann', 'Mara', 'Bo'));
    const type = (target: LexicalEditor, text: string) =>
      target.update(
        () => {
          const selection = $getSelection();
          if ($isRangeSelection(selection)) selection.insertText(text);
        },
        { discrete: true },
      );
    const caretAtEndOf = (target: LexicalEditor, index: number) =>
      target.update(() => $getRoot().getChildAtIndex<ElementNode>(index)?.selectEnd(), { discrete: true });

    highlighter.rescan();
    // The first block is marked; the writer types in the second, and removes the third.
    caretAtEndOf(editor, 1);
    type(editor, ' Ann came');
    editor.update(() => $getRoot().getChildAtIndex(2)?.remove(), { discrete: true });
    vi.runAllTimers();
    // The caret is where the writer left it: typing goes on after the text.
    type(editor, ' home');

    const reference = openedEditor(storedChapter(paragraphs));
    caretAtEndOf(reference, 1);
    type(reference, ' Ann came');
    reference.update(() => $getRoot().getChildAtIndex(2)?.remove(), { discrete: true });
    reference.update(() => $rescanAtOnce(highlighter.names.scanOrder()), { discrete: true });
    type(reference, ' home');

    expect(stored(editor)).toBe(stored(reference));
    expect(editor.getEditorState().read(() => $getRoot().getTextContent())).toBe('Ann rows.\n\nMara waits. Ann came home\n\nAnn again.');
  });

  it('waits while an AI run streams into the chapter, and then goes on where it stopped', () => {
    const paragraphs: StoredPiece[][] = [['Ann rows.'], ['Mara waits.'], ['Ann again.']];
    const editor = openedEditor(storedChapter(paragraphs));
    const updates = scanUpdates(editor);
    const highlighter = new EntityHighlighter(editor, 0);
    highlighter.names.addExtracted(extracted('Ann', 'Mara'));
    highlighter.rescan();
    const stopStreaming = startStreaming(editor, () => {});
    vi.advanceTimersByTime(10 * rescanDelayMs);
    expect(updates).toHaveLength(1);
    stopStreaming();
    vi.runAllTimers();
    expect(updates).toHaveLength(3);

    const reference = openedEditor(storedChapter(paragraphs));
    reference.update(() => $rescanAtOnce(highlighter.names.scanOrder()), { discrete: true });
    expect(stored(editor)).toBe(stored(reference));
  });
});

// A chapter in a page (the test's document lays nothing out, but keeps the
// elements the editor makes), watched for every change to its elements.
function chapterOnPage(paragraphs: StoredPiece[][]) {
  const root = document.createElement('div');
  root.contentEditable = 'true';
  document.body.append(root);
  const editor = openedEditor(storedChapter(paragraphs));
  editor.setRootElement(root);
  const observer = new MutationObserver(() => {});
  observer.observe(root, { subtree: true, childList: true, characterData: true, attributes: true });
  // The paragraphs (by index) whose elements the changes since the last call reached.
  const changedParagraphs = (): number[] => {
    const shown = [...root.children];
    const changed = new Set<number>();
    for (const record of observer.takeRecords()) {
      const paragraph = shown.findIndex((element) => element.contains(record.target));
      changed.add(paragraph);
    }
    return [...changed].sort((a, b) => a - b);
  };
  return { editor, root, changedParagraphs };
}

// Five names in a paragraph, each a mark with its entry as `told` describes it.
const cast = ['Mara', 'Teodor', 'Kestrel Bay', 'Ilse Brandt', 'Saltgate'];
const denseParagraph = (told: string): StoredPiece[] => [
  { mark: 'Mara', description: `Mara ${told}` },
  ' rowed with ',
  { mark: 'Teodor', description: `Teodor ${told}` },
  ' to ',
  { mark: 'Kestrel Bay', description: `Kestrel Bay ${told}` },
  ', where ',
  { mark: 'Ilse Brandt', description: `Ilse Brandt ${told}` },
  ' kept the lamps of ',
  { mark: 'Saltgate', description: `Saltgate ${told}` },
  '.',
];
const castTold = (told: string) => cast.map((name) => ({ type: 'character', name, description: `${name} ${told}` }));

// The times of the rescan's updates of `editor`, as they come.
function scanTimes(editor: LexicalEditor): number[] {
  const times: number[] = [];
  editor.registerUpdateListener(({ tags }) => {
    if (tags.has(ENTITY_SCAN_TAG)) times.push(Date.now());
  });
  return times;
}

describe('what a rescan costs the writer', () => {
  onTestPage();

  it('touches the elements of only the paragraphs whose marks change; a name described anew changes no element', () => {
    const paragraphs: StoredPiece[][] = [
      denseParagraph('first told'),
      ['Nobody here.'],
      [{ mark: 'Bob' }, ' left.'],
      denseParagraph('first told'),
      ['Mara came back.'],
    ];
    const { editor, changedParagraphs } = chapterOnPage(paragraphs);
    const highlighter = new EntityHighlighter(editor);
    // Every name described anew; Bob is no longer known; Mara in the last paragraph is new.
    highlighter.names.addExtracted(castTold('told again'));
    highlighter.rescan();
    vi.runAllTimers();
    expect(changedParagraphs()).toEqual([2, 4]);

    const reference = openedEditor(storedChapter(paragraphs));
    reference.update(() => $rescanAtOnce(highlighter.names.scanOrder()), { discrete: true });
    expect(stored(editor)).toBe(stored(reference));
  });

  it('cuts a long chapter by its amount of marks, not by time: a slow machine makes no more updates, and none takes the whole chapter', () => {
    const paragraphs = Array.from({ length: 150 }, () => denseParagraph('first told'));
    const updatesOn = (clockStep: number) => {
      const { editor, changedParagraphs } = chapterOnPage(paragraphs);
      let clock = 0;
      vi.spyOn(performance, 'now').mockImplementation(() => (clock += clockStep));
      const sizes: number[] = [];
      editor.registerUpdateListener(({ tags }) => {
        if (tags.has(ENTITY_SCAN_TAG)) sizes.push(changedParagraphs().length);
      });
      const highlighter = new EntityHighlighter(editor);
      // Names that are no longer known: every mark turns back into text.
      highlighter.names.addExtracted(extracted('Nell'));
      highlighter.rescan();
      vi.runAllTimers();
      vi.restoreAllMocks();
      editor.setRootElement(null);
      document.body.replaceChildren();
      return sizes;
    };
    const fast = updatesOn(0.001);
    const slow = updatesOn(50);
    expect(fast.reduce((sum, size) => sum + size, 0)).toBe(paragraphs.length);
    expect(Math.max(...fast)).toBeLessThanOrEqual(64);
    expect(slow).toEqual(fast);
  }, 60_000);

  function typeAtEnd(editor: LexicalEditor, key: string) {
    editor.getRootElement()!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
    editor.update(
      () => {
        const selection = $getSelection();
        if ($isRangeSelection(selection)) selection.insertText(key);
      },
      { discrete: true },
    );
  }

  it('makes no update while the writer types, and finishes once the writer pauses, keeping every key in order', () => {
    const paragraphs = Array.from({ length: 40 }, () => denseParagraph('first told'));
    const { editor } = chapterOnPage(paragraphs);
    editor.update(() => $getRoot().getLastChildOrThrow<ElementNode>().selectEnd(), { discrete: true });
    const scans = scanTimes(editor);
    const highlighter = new EntityHighlighter(editor, 20);
    const stopWatching = highlighter.watchWriter();
    highlighter.names.addExtracted(castTold('told again'));
    highlighter.rescan();
    expect(scans).toHaveLength(1);

    const typed = ' and the boat came in';
    const typingStarted = Date.now();
    for (const key of typed) {
      typeAtEnd(editor, key);
      vi.advanceTimersByTime(80);
    }
    const typingEnded = Date.now();
    vi.runAllTimers();
    stopWatching();

    expect(scans.filter((time) => time > typingStarted && time <= typingEnded)).toEqual([]);
    expect(scans.length).toBeGreaterThan(2);
    expect(scans[1]).toBeLessThanOrEqual(typingEnded - 80 + rescanYieldMs);
    const reference = openedEditor(storedChapter(paragraphs));
    reference.update(() => $rescanAtOnce(highlighter.names.scanOrder()), { discrete: true });
    reference.update(
      () => {
        $getRoot().getLastChildOrThrow<ElementNode>().selectEnd();
        const selection = $getSelection();
        if ($isRangeSelection(selection)) selection.insertText(typed);
      },
      { discrete: true },
    );
    expect(stored(editor)).toBe(stored(reference));
  });

  it('waits while an input method composes, and then goes on where it stopped', () => {
    const paragraphs = Array.from({ length: 3 }, () => denseParagraph('first told'));
    const { editor } = chapterOnPage(paragraphs);
    const scans = scanTimes(editor);
    const highlighter = new EntityHighlighter(editor, 0);
    highlighter.names.addExtracted(castTold('told again'));
    highlighter.rescan();
    editor.update(() => $setCompositionKey($getRoot().getLastChildOrThrow<ElementNode>().getLastChildOrThrow().getKey()), { discrete: true });
    vi.advanceTimersByTime(10 * rescanDelayMs);
    expect(scans).toHaveLength(1);
    editor.update(() => $setCompositionKey(null), { discrete: true });
    vi.runAllTimers();
    expect(scans).toHaveLength(3);
    const reference = openedEditor(storedChapter(paragraphs));
    reference.update(() => $rescanAtOnce(highlighter.names.scanOrder()), { discrete: true });
    expect(stored(editor)).toBe(stored(reference));
  });

  it('a rescan asked for while one runs takes the new names over, and goes through no paragraph twice with the same names', () => {
    const paragraphs = Array.from({ length: 6 }, () => denseParagraph('first told'));
    const { editor, changedParagraphs } = chapterOnPage(paragraphs);
    const touched = Array.from({ length: paragraphs.length }, () => 0);
    editor.registerUpdateListener(({ tags }) => {
      if (tags.has(ENTITY_SCAN_TAG)) for (const index of changedParagraphs()) touched[index] += 1;
    });
    // Both sets of names change which marks the paragraphs have, so each pass over a paragraph
    // changes its elements.
    const highlighter = new EntityHighlighter(editor, 0);
    highlighter.names.addExtracted(extracted('Mara', 'Teodor'));
    highlighter.rescan();
    highlighter.names.replaceWithWorldEntities([{ entity_type: 'location', name: 'Kestrel Bay', description: 'A bay.' }]);
    highlighter.rescan();
    vi.runAllTimers();
    expect(touched).toEqual([2, 1, 1, 1, 1, 1]);
    const reference = openedEditor(storedChapter(paragraphs));
    reference.update(() => $rescanAtOnce(highlighter.names.scanOrder()), { discrete: true });
    expect(stored(editor)).toBe(stored(reference));
  });

  // Where the rescan under way may be when another is asked for, and what
  // lets it go on afterwards.
  it.each<[string, (editor: LexicalEditor, highlighter: EntityHighlighter) => void, (editor: LexicalEditor) => void]>([
    ['between two of its slices', () => vi.advanceTimersToNextTimer(), () => {}],
    [
      'waiting for the writer to pause',
      (editor) => {
        editor.getRootElement()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift', bubbles: true }));
        vi.advanceTimersToNextTimer();
      },
      () => {},
    ],
    [
      'waiting for an input method to finish',
      (editor) => {
        editor.update(() => $setCompositionKey($getRoot().getLastChildOrThrow<ElementNode>().getLastChildOrThrow().getKey()), { discrete: true });
        vi.advanceTimersToNextTimer();
      },
      (editor) => editor.update(() => $setCompositionKey(null), { discrete: true }),
    ],
    [
      'after a rescan asked for over a chapter emptied meanwhile',
      (editor, highlighter) => {
        const full = editor.getEditorState();
        editor.update(() => $getRoot().clear(), { discrete: true });
        highlighter.rescan();
        editor.setEditorState(full);
      },
      () => {},
    ],
  ])('a rescan asked for while one runs, %s, is made by the same chain of slices: one chain at a time', (_name, meanwhile, goOn) => {
    const paragraphs = Array.from({ length: 4 }, () => denseParagraph('first told'));
    const { editor } = chapterOnPage(paragraphs);
    const scans = scanTimes(editor);
    const highlighter = new EntityHighlighter(editor, 0);
    const stopWatching = highlighter.watchWriter();
    highlighter.names.addExtracted(castTold('told once'));
    highlighter.rescan();
    meanwhile(editor, highlighter);

    const before = scans.length;
    highlighter.names.addExtracted(castTold('told again'));
    highlighter.rescan();
    // The rescan under way takes the new names over in its next slice; it is
    // the only slice waiting to be made, now and until the chapter is done.
    expect(scans).toHaveLength(before);
    goOn(editor);
    let steps = 0;
    while (vi.getTimerCount() > 0 && steps < 100) {
      expect(vi.getTimerCount()).toBe(1);
      vi.advanceTimersToNextTimer();
      steps += 1;
    }
    stopWatching();
    expect(scans.length).toBeGreaterThan(before);
    const reference = openedEditor(storedChapter(paragraphs));
    reference.update(() => $rescanAtOnce(highlighter.names.scanOrder()), { discrete: true });
    expect(stored(editor)).toBe(stored(reference));
  });
});
