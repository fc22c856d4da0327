export interface StopWritingPillProps {
  onStop(): void;
}

// Shown while an AI run writes into the chapter; a click stops the run and
// puts the text back as it was. It lies above the page but beneath a modal
// dialog's dimmed layer (stacking level 50): a dialog covers everything
// behind it, the pill too.
export default function StopWritingPill({ onStop }: StopWritingPillProps) {
  return (
    <button
      type="button"
      data-testid="stop-writing"
      onClick={onStop}
      className="fixed left-1/2 flex -translate-x-1/2 items-center gap-2 rounded-full border border-stone-700 bg-stone-900 px-4 py-2 text-xs text-stone-300 shadow-xl"
      style={{ bottom: '2rem', zIndex: 40 }}
    >
      <span className="h-2 w-2 animate-pulse rounded-sm bg-amber-400" />
      Writing… press Esc or click to stop
    </button>
  );
}
