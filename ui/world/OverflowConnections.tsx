import { useState } from 'react';

import { cardWidth, overflowLabel } from './boardLayout';
import type { WbEntity, WbRelationship } from './worldTypes';

// The connections of a card that are not drawn, counted on a button under
// the card and listed while the pointer is over it.
export function OverflowConnections({
  entity,
  relationships,
  onView,
}: {
  entity: WbEntity;
  relationships: readonly WbRelationship[];
  onView: ReadonlyMap<string, WbEntity>;
}) {
  const [open, setOpen] = useState(false);
  return (
    <div
      data-testid="world-overflow"
      style={{ left: entity.x, top: entity.y + 135, width: cardWidth }}
      className="absolute z-10"
      onPointerEnter={() => setOpen(true)}
      onPointerLeave={() => setOpen(false)}
    >
      <button
        type="button"
        className="w-full rounded-md border border-stone-700/60 bg-stone-900/80 py-0.5 text-[10px] text-stone-400 hover:text-stone-200"
      >
        {overflowLabel(relationships.length)}
      </button>
      {open && (
        <ul className="mt-1 rounded-md border border-stone-700 bg-stone-900 p-1.5 text-[10px] text-stone-300 shadow-lg">
          {relationships.map((relationship) => {
            const outgoing = relationship.source === entity.id;
            const other = onView.get(outgoing ? relationship.target : relationship.source);
            return (
              <li key={relationship.id} className="truncate py-0.5">
                {`${relationship.label} ${outgoing ? '→' : '←'} ${other?.name ?? 'Unknown'}`}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
