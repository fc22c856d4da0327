import { useLexicalComposerContext } from '@lexical/react/LexicalComposerContext';
import { $getNearestNodeFromDOMNode, type LexicalEditor, type NodeKey } from 'lexical';
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';

import { EntityNode, isEntityNode } from './nodes/EntityNode';

// The colour of an entity type's label; types without their own colour
// (organisations among them) look like lore.
const typeColours: Record<string, string> = {
  character: 'text-amber-400 light:text-amber-tone border-amber-500/40',
  location: 'text-sky-400 light:text-sky-tone border-sky-500/40',
  lore: 'text-violet-400 light:text-violet-tone border-violet-500/40',
  event: 'text-emerald-400 light:text-emerald-tone border-emerald-500/40',
};

export function typeColour(entityType: string): string {
  return typeColours[entityType] ?? typeColours.lore;
}

const cardWidth = 224;

interface ShownCard {
  key: NodeKey;
  text: string;
  entityType: string;
  description?: string;
  top: number;
  left: number;
}

// The marked name under the pointer's element, with the card's place below
// it and within the window, or null when the element is no marked name.
function cardFor(editor: LexicalEditor, target: EventTarget | null): ShownCard | null {
  if (!(target instanceof Node)) return null;
  const entity = editor.read(() => {
    const node = $getNearestNodeFromDOMNode(target);
    if (!isEntityNode(node)) return null;
    return { key: node.getKey(), text: node.getTextContent(), entityType: node.getEntityType(), description: node.getDescription() };
  });
  const mark = entity && editor.getElementByKey(entity.key);
  if (!entity || !mark) return null;
  const box = mark.getBoundingClientRect();
  return { ...entity, top: box.bottom + 6, left: Math.min(box.left, window.innerWidth - 240) };
}

// The card of the marked name under the pointer, with the entity's type,
// name and description, all shown as plain text. One pair of listeners on the
// editor's root serves every name in the chapter; the card exists only while
// the pointer is over a name, and goes when that name leaves the document.
export default function EntityHoverCard() {
  const [editor] = useLexicalComposerContext();
  const [card, setCard] = useState<ShownCard | null>(null);

  useEffect(() => {
    const over = (event: MouseEvent) => setCard(cardFor(editor, event.target));
    const out = (event: MouseEvent) => {
      const next = cardFor(editor, event.relatedTarget);
      setCard((shown) => (shown && next?.key === shown.key ? shown : next));
    };
    const listen = (root: HTMLElement | null, previous: HTMLElement | null) => {
      previous?.removeEventListener('mouseover', over);
      previous?.removeEventListener('mouseout', out);
      root?.addEventListener('mouseover', over);
      root?.addEventListener('mouseout', out);
    };
    const stopListening = editor.registerRootListener(listen);
    const stopWatching = editor.registerMutationListener(
      EntityNode,
      (mutations) => setCard((shown) => (shown && mutations.get(shown.key) === 'destroyed' ? null : shown)),
      { skipInitialization: true },
    );
    return () => {
      stopListening();
      listen(null, editor.getRootElement());
      stopWatching();
    };
  }, [editor]);

  if (!card) return null;
  return createPortal(
    <div
      role="tooltip"
      data-testid="entity-card"
      className="pointer-events-none fixed rounded-lg border border-stone-700 bg-stone-900 p-3 shadow-xl"
      style={{ top: card.top, left: card.left, width: cardWidth, zIndex: 9999 }}
    >
      <div className={`mb-1 border-b pb-1 text-[10px] tracking-widest uppercase ${typeColour(card.entityType)}`}>
        {card.entityType}
      </div>
      <div className="text-sm font-semibold text-stone-200">{card.text}</div>
      <div className="mt-1 text-xs text-stone-400">{card.description}</div>
    </div>,
    document.body,
  );
}
