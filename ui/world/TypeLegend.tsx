import { legendEntries } from './boardLayout';
import { entityTypeStyles } from './entityTypeStyles';
import type { WbEntity } from './worldTypes';

// The five known types that have a card on view, with their counts.
export function TypeLegend({ onView }: { onView: readonly WbEntity[] }) {
  return (
    <div data-testid="world-legend" className="flex items-center gap-3">
      {legendEntries(onView).map(({ type, label, count }) => (
        <span key={type} className="flex items-center gap-1 text-[11px] text-stone-400">
          <span className="h-2 w-2 rounded-full" style={{ backgroundColor: entityTypeStyles[type].dot }} />
          {`${label} (${count})`}
        </span>
      ))}
    </div>
  );
}
