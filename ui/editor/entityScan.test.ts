import {
  $createParagraphNode,
  $createTextNode,
  $getRoot,
  $isElementNode,
  $isTextNode,
  createEditor,
  HISTORY_MERGE_TAG,
  type LexicalEditor,
  type LexicalNode,
} from 'lexical';
import { describe, expect, it, vi } from 'vitest';

import { $rescanEntities, firstName, NameMap } from './entityScan';
import { createEntityNode, EntityNode, isEntityNode } from './nodes/EntityNode';
import { GhostNode } from './nodes/GhostNode';
import { ENTITY_SCAN_TAG } from './updateTags';
import { EntityHighlighter, rescanDelayMs } from './plugins/EntityHighlightPlugin';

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

function mapOf(...names: string[]): NameMap {
  const map = new NameMap();
  map.addExtracted(names.map((name) => ({ type: 'character', name, description: `${name}!` })));
  return map;
}

function rescan(editor: LexicalEditor, map: NameMap) {
  editor.update(() => $rescanEntities(map.scanOrder()), { discrete: true, tag: ENTITY_SCAN_TAG });
}

describe('rescan', () => {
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
    const map = mapOf(...names);
    rescan(editor, map);
    expect(describeNodes(editor)).toEqual(afterOne);
    rescan(editor, map);
    expect(describeNodes(editor)).toEqual(afterTwo);
    // The chapter's text never changes.
    expect(editor.getEditorState().read(() => $getRoot().getTextContent())).toBe(text);
  });

  it('a mark takes the entry of its name', () => {
    const editor = editorWith(['Ann']);
    rescan(editor, mapOf('ANN'));
    const entity = editor.getEditorState().read(() => {
      const node = $getRoot().getFirstChildOrThrow<import('lexical').ElementNode>().getFirstChild();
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

describe('EntityHighlighter', () => {
  it('rescans 600 ms after the last request, tagged, and not with an empty map', () => {
    vi.useFakeTimers();
    try {
      const editor = editorWith(['Ann waits']);
      const tags: string[][] = [];
      editor.registerUpdateListener(({ tags: updateTags }) => tags.push([...updateTags]));
      const highlighter = new EntityHighlighter(editor);
      highlighter.schedule();
      vi.advanceTimersByTime(rescanDelayMs);
      expect(tags).toEqual([]);

      highlighter.names.addExtracted([{ type: 'character', name: 'Ann', description: '' }]);
      highlighter.schedule();
      vi.advanceTimersByTime(rescanDelayMs - 1);
      highlighter.schedule();
      vi.advanceTimersByTime(rescanDelayMs - 1);
      expect(describeNodes(editor)).toEqual(['Ann waits']);
      vi.advanceTimersByTime(1);
      expect(describeNodes(editor)).toEqual(['[Ann]', ' waits']);
      // Marking names joins the undo step the chapter is at.
      expect(tags).toEqual([[ENTITY_SCAN_TAG, HISTORY_MERGE_TAG]]);
    } finally {
      vi.useRealTimers();
    }
  });
});
