import type { PointerEvent } from 'react';

import { cardHeight, cardWidth } from './boardLayout';
import { styleOfType } from './entityTypeStyles';
import type { WbEntity } from './worldTypes';

export interface WorldEntityCardProps {
  entity: WbEntity;
  selected: boolean;
  onPointerDown(event: PointerEvent<HTMLDivElement>, entity: WbEntity): void;
  onPointerEnter(event: PointerEvent<HTMLDivElement>, entity: WbEntity): void;
  onPointerLeave(): void;
}

// One entity's card at its place on the board. The card is dark in both
// themes, so what is written on it takes the dark theme's colours.
export function WorldEntityCard({ entity, selected, onPointerDown, onPointerEnter, onPointerLeave }: WorldEntityCardProps) {
  const style = styleOfType(entity.entity_type);
  return (
    <div
      data-testid="world-card"
      data-entity-id={entity.id}
      data-surface="dark"
      onPointerDown={(event) => onPointerDown(event, entity)}
      onPointerEnter={(event) => onPointerEnter(event, entity)}
      onPointerLeave={onPointerLeave}
      style={{ left: entity.x, top: entity.y, width: cardWidth, height: cardHeight }}
      className={`absolute flex cursor-grab flex-col gap-1 overflow-hidden rounded-xl border p-3 shadow-lg shadow-black/40 select-none active:cursor-grabbing ${style.card} ${
        selected ? 'ring-2 ring-amber-400' : ''
      }`}
    >
      <span className={`self-start rounded px-1.5 py-px text-[9px] font-semibold tracking-wider ${style.badge}`}>
        {entity.entity_type.toUpperCase()}
      </span>
      <span className="truncate text-sm font-bold text-stone-100">{entity.name}</span>
      <p className="line-clamp-3 text-[11px] leading-snug text-stone-300">{entity.description}</p>
    </div>
  );
}
