import { ContentEditable } from '@lexical/react/LexicalContentEditable';
import { LexicalErrorBoundary } from '@lexical/react/LexicalErrorBoundary';
import { RichTextPlugin } from '@lexical/react/LexicalRichTextPlugin';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { $createParagraphNode, $createTextNode, $getNodeByKey, $getRoot, type LexicalEditor, type NodeKey } from 'lexical';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { mountPlugin } from '../world/testEditor';
import EntityHoverCard, { typeColour } from './EntityHoverCard';
import { createEntityNode } from './nodes/EntityNode';

type Piece = string | { name: string; type: string; description?: string };

// The chapter editor's content with the hover card, holding one paragraph of
// `pieces`; answers the editor and the keys of the marked names in order.
function openEditor(pieces: Piece[]): { editor: LexicalEditor; names: NodeKey[] } {
  const { editor } = mountPlugin(
    <>
      <RichTextPlugin contentEditable={<ContentEditable />} ErrorBoundary={LexicalErrorBoundary} />
      <EntityHoverCard />
    </>,
  );
  const names: NodeKey[] = [];
  act(() => {
    editor.update(
      () => {
        const paragraph = $createParagraphNode();
        for (const piece of pieces) {
          if (typeof piece === 'string') paragraph.append($createTextNode(piece));
          else {
            const node = createEntityNode(piece.name, piece.type, piece.description);
            names.push(node.getKey());
            paragraph.append(node);
          }
        }
        $getRoot().clear().append(paragraph);
      },
      { discrete: true },
    );
  });
  return { editor, names };
}

// The element of a marked name, placed at `box` on the screen.
function placed(editor: LexicalEditor, key: NodeKey, box: { top: number; bottom: number; left: number }): HTMLElement {
  const mark = editor.getElementByKey(key)!;
  mark.getBoundingClientRect = () => ({ ...box, right: box.left + 40, width: 40, height: box.bottom - box.top, x: box.left, y: box.top, toJSON: () => ({}) });
  return mark;
}

describe('EntityHoverCard', () => {
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it.each([
    ['character', 'amber'],
    ['location', 'sky'],
    ['lore', 'violet'],
    ['event', 'emerald'],
    ['organization', 'violet'],
    ['', 'violet'],
  ])('the label of %j is %s', (entityType, colour) => {
    expect(typeColour(entityType)).toContain(`text-${colour}-`);
  });

  it('shows the card of the name under the pointer only while it is there, below the name and within the window', () => {
    const { editor, names } = openEditor([
      'At dawn ',
      { name: 'Mara', type: 'character', description: '<b>A smuggler</b>' },
      ' reached ',
      { name: 'Saltgate', type: 'location' },
      '.',
    ]);
    const mara = placed(editor, names[0], { top: 100, bottom: 120, left: window.innerWidth - 10 });
    const saltgate = placed(editor, names[1], { top: 100, bottom: 120, left: 50 });
    const paragraph = mara.parentElement!;
    expect(mara.textContent).toBe('Mara');
    expect(mara.dataset.testid).toBe('entity-mark');
    expect(screen.queryByRole('tooltip')).toBeNull();

    fireEvent.mouseOver(mara);
    let card = screen.getByRole('tooltip');
    expect(card.style.top).toBe('126px');
    expect(card.style.left).toBe(`${window.innerWidth - 240}px`);
    expect(card.textContent).toBe('characterMara<b>A smuggler</b>');
    // The description is shown as text, never read as markup.
    expect(card.querySelector('b')).toBeNull();

    fireEvent.mouseOut(mara, { relatedTarget: paragraph });
    fireEvent.mouseOver(paragraph);
    expect(screen.queryByRole('tooltip')).toBeNull();

    // Straight from one name to the next, and from there out of the editor.
    fireEvent.mouseOver(saltgate);
    card = screen.getByRole('tooltip');
    expect(card.textContent).toBe('locationSaltgate');
    expect(card.style.left).toBe('50px');
    fireEvent.mouseOut(saltgate, { relatedTarget: document.body });
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('takes the card away when its name leaves the chapter under the pointer', () => {
    const { editor, names } = openEditor(['Ask ', { name: 'Mara', type: 'character' }, ' now']);
    fireEvent.mouseOver(placed(editor, names[0], { top: 10, bottom: 30, left: 10 }));
    expect(screen.getByRole('tooltip')).toBeTruthy();

    // A rescan turns every mark back into text before marking names anew.
    act(() => {
      editor.update(() => $getNodeByKey(names[0])!.replace($createTextNode('Mara')), { discrete: true });
    });
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('puts no event listener on a marked name: a chapter of hundreds of names costs the engine nothing per name', () => {
    const added = vi.spyOn(EventTarget.prototype, 'addEventListener');
    const { editor, names } = openEditor(
      Array.from({ length: 20 }, (_, index) => [` word ${index} `, { name: `Name ${index}`, type: 'character' }]).flat(),
    );
    const marks = names.map((key) => editor.getElementByKey(key)!);
    expect(marks.every((mark) => mark.textContent?.startsWith('Name '))).toBe(true);
    const onMarks = added.mock.contexts.filter((target) => marks.some((mark) => target instanceof Node && mark.contains(target)));
    expect(onMarks).toHaveLength(0);
  });
});
