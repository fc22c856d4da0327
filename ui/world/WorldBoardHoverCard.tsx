import { hoverCardPlace, hoverCardWidth } from './boardLayout';
import { styleOfType } from './entityTypeStyles';
import type { WbEntity, WbRelationship } from './worldTypes';

export interface HoverTarget {
  entityId: string;
  rect: { left: number; right: number; top: number };
}

// The details of the card under the pointer, with every connection the
// entity has in the whole world, also those whose other end is not on view.
export function WorldBoardHoverCard({
  entity,
  rect,
  entities,
  relationships,
}: {
  entity: WbEntity;
  rect: HoverTarget['rect'];
  entities: readonly WbEntity[];
  relationships: readonly WbRelationship[];
}) {
  const place = hoverCardPlace(rect, { width: window.innerWidth, height: window.innerHeight });
  const nameOf = (id: string) => entities.find((candidate) => candidate.id === id)?.name ?? 'Unknown';
  const connections = relationships.filter(
    (relationship) => relationship.source === entity.id || relationship.target === entity.id,
  );
  const style = styleOfType(entity.entity_type);

  return (
    <div
      data-testid="world-hover-card"
      style={{ left: place.x, top: place.y, width: hoverCardWidth }}
      className="pointer-events-none fixed z-50 rounded-xl border border-stone-700 bg-stone-900/95 p-3 shadow-2xl shadow-black/60"
    >
      {/* The badge's tint is see-through and its text light: it sits on the
          entity's own card colour here too, which the light theme's pale
          hover card would otherwise wash out. */}
      <span className={`inline-block rounded ${style.card}`}>
        <span className={`block rounded px-1.5 py-px text-[9px] font-semibold tracking-wider ${style.badge}`}>
          {entity.entity_type.toUpperCase()}
        </span>
      </span>
      <div className="mt-1.5 text-sm font-bold text-stone-100">{entity.name}</div>
      <p className="mt-1 text-xs leading-relaxed text-stone-400">{entity.description}</p>
      {connections.length > 0 && (
        <div className="mt-2.5 border-t border-stone-800 pt-2">
          <div className="mb-1 text-[10px] font-semibold tracking-wider text-stone-400 uppercase">Connections</div>
          {connections.map((relationship) => (
            <div key={relationship.id} className="text-[11px] leading-snug text-stone-300">
              {relationship.source === entity.id
                ? `${relationship.label} ${nameOf(relationship.target)}`
                : `${nameOf(relationship.source)} ${relationship.label} ←`}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
