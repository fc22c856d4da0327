// Colours of the World Board by entity type. The legend dots are fixed
// colours; the cards take shades of the same family.

export interface EntityTypeStyle {
  card: string;
  badge: string;
  dot: string;
}

export const entityTypeStyles: Record<string, EntityTypeStyle> = {
  character: { card: 'bg-amber-950/80 border-amber-700/60', badge: 'bg-amber-700/40 text-amber-200', dot: '#f59e0b' },
  location: { card: 'bg-sky-950/80 border-sky-700/60', badge: 'bg-sky-700/40 text-sky-200', dot: '#38bdf8' },
  organization: {
    card: 'bg-violet-950/80 border-violet-700/60',
    badge: 'bg-violet-700/40 text-violet-200',
    dot: '#a78bfa',
  },
  lore: { card: 'bg-emerald-950/80 border-emerald-700/60', badge: 'bg-emerald-700/40 text-emerald-200', dot: '#34d399' },
  event: { card: 'bg-rose-950/80 border-rose-700/60', badge: 'bg-rose-700/40 text-rose-200', dot: '#fb7185' },
};

// The board's cards are dark in both themes: the neutral card takes the dark
// end of the scale, as the families take their darkest shades.
export const otherTypeStyle: EntityTypeStyle = {
  card: 'bg-stone-900/80 border-stone-600/60',
  badge: 'bg-stone-700/60 text-stone-200',
  dot: '#78716c',
};

// Only the exact type texts have a colour of their own.
export function styleOfType(entityType: string): EntityTypeStyle {
  return Object.hasOwn(entityTypeStyles, entityType) ? entityTypeStyles[entityType] : otherTypeStyle;
}
