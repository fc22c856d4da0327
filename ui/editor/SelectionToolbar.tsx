import { quickActions } from './inlineAssist';

export interface SelectionToolbarProps {
  rect: DOMRect;
  onAction(instruction: string): void;
  onClose(): void;
}

// The quick actions over a selection. Every button acts on mouse-down and
// keeps the default from happening, so the selection stays where it is.
export default function SelectionToolbar({ rect, onAction, onClose }: SelectionToolbarProps) {
  const centre = rect.left + rect.width / 2;
  const top = Math.max(8, rect.top - 44);
  const left = Math.max(8, Math.min(centre - 168, window.innerWidth - 348));
  return (
    <>
      <div data-testid="inline-ai-backdrop" className="fixed inset-0" style={{ zIndex: 9998 }} onMouseDown={onClose} />
      <div
        role="toolbar"
        data-testid="selection-toolbar"
        className="fixed flex items-center gap-1 rounded-lg border border-stone-700 bg-stone-900 px-1 py-1 text-xs text-stone-300 shadow-xl"
        style={{ top, left, zIndex: 9999 }}
      >
        {quickActions.map((action) => (
          <button
            key={action.label}
            type="button"
            className="rounded px-2 py-1 hover:bg-stone-800 hover:text-amber-300 light:hover:text-amber-tone"
            onMouseDown={(event) => {
              event.preventDefault();
              onAction(action.instruction);
            }}
          >
            {action.label}
          </button>
        ))}
        <button
          type="button"
          aria-label="Close"
          className="rounded px-2 py-1 text-stone-400 hover:bg-stone-800"
          onMouseDown={(event) => {
            event.preventDefault();
            onClose();
          }}
        >
          ✕
        </button>
      </div>
    </>
  );
}
