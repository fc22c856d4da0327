import { useEffect } from 'react';

export interface PlaceholderDialogProps {
  title: string;
  onClose: () => void;
}

// The shared shell of the manuscript-wide dialogs until each gets its own
// content: a panel over the whole window that closes on its "×" and on Escape
// pressed anywhere.
export default function PlaceholderDialog({ title, onClose }: PlaceholderDialogProps) {
  useEffect(() => {
    function onKeyDown(event: KeyboardEvent) {
      if (event.key === 'Escape') onClose();
    }
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [onClose]);

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-sm">
      <div role="dialog" aria-label={title} className="w-[28rem] rounded-2xl border border-stone-700 bg-stone-900 p-6 shadow-2xl">
        <div className="flex items-center justify-between">
          <h2 className="text-sm font-semibold text-stone-200">{title}</h2>
          <button type="button" onClick={onClose} className="text-lg leading-none text-stone-600 hover:text-stone-300">
            ×
          </button>
        </div>
      </div>
    </div>
  );
}
