export interface WorldBoardProps {
  onClose: () => void;
}

// The story world of the active project over the whole window. It does not
// react to Escape; only its own close button closes it.
export default function WorldBoard({ onClose }: WorldBoardProps) {
  return (
    <div className="fixed inset-0 z-40 flex flex-col bg-stone-950">
      <div className="flex shrink-0 items-center justify-between border-b border-stone-800 px-4 py-3">
        <h2 className="text-sm font-semibold text-stone-200">World Board</h2>
        <button type="button" onClick={onClose} className="text-lg leading-none text-stone-600 hover:text-stone-300">
          ×
        </button>
      </div>
    </div>
  );
}
