import { useState } from 'react';
import { createPortal } from 'react-dom';

export interface EntityHoverCardProps {
  text: string;
  entityType: string;
  description?: string;
}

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

// A marked name in the text. The card with the entity's type, name and
// description exists only while the pointer is over the name; everything in
// it is shown as plain text.
export default function EntityHoverCard({ text, entityType, description }: EntityHoverCardProps) {
  const [position, setPosition] = useState<{ top: number; left: number } | null>(null);
  return (
    <span
      data-testid="entity-mark"
      style={{ borderBottom: '1px dotted rgba(180,120,40,0.5)', cursor: 'help' }}
      onMouseEnter={(event) => {
        const box = event.currentTarget.getBoundingClientRect();
        setPosition({ top: box.bottom + 6, left: Math.min(box.left, window.innerWidth - 240) });
      }}
      onMouseLeave={() => setPosition(null)}
    >
      {text}
      {position &&
        createPortal(
          <div
            role="tooltip"
            data-testid="entity-card"
            className="pointer-events-none fixed rounded-lg border border-stone-700 bg-stone-900 p-3 shadow-xl"
            style={{ top: position.top, left: position.left, width: cardWidth, zIndex: 9999 }}
          >
            <div className={`mb-1 border-b pb-1 text-[10px] tracking-widest uppercase ${typeColour(entityType)}`}>
              {entityType}
            </div>
            <div className="text-sm font-semibold text-stone-200">{text}</div>
            <div className="mt-1 text-xs text-stone-400">{description}</div>
          </div>,
          document.body,
        )}
    </span>
  );
}
