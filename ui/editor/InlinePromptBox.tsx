import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

export interface InlinePromptBoxProps {
  rect: DOMRect;
  onSubmit(text: string): void;
  onClose(): void;
}

// The instruction box that Ctrl/Cmd+K opens just above the selection or the
// caret. A mouse-down anywhere outside it closes it.
export default function InlinePromptBox({ rect, onSubmit, onClose }: InlinePromptBoxProps) {
  const [text, setText] = useState('');
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);

  const top = Math.max(8, rect.top - 56);
  const left = Math.max(8, Math.min(rect.left, window.innerWidth - 344));
  const hasText = text.trim() !== '';

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'Enter' && hasText) {
      event.preventDefault();
      onSubmit(text.trim());
    } else if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    }
  }

  return (
    <>
      <div data-testid="inline-ai-backdrop" className="fixed inset-0" style={{ zIndex: 9998 }} onMouseDown={onClose} />
      <div
        data-testid="inline-prompt-box"
        className="fixed flex items-center gap-2 rounded-lg border border-stone-700 bg-stone-900 px-3 py-2 shadow-xl"
        style={{ top, left, width: 320, zIndex: 9999 }}
      >
        <span className="text-amber-400 light:text-amber-tone">✦</span>
        <input
          ref={input}
          value={text}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={onKeyDown}
          placeholder="Rewrite, expand, change tone…"
          className="min-w-0 flex-1 bg-transparent text-sm text-stone-200 outline-none placeholder:text-stone-500"
        />
        {hasText ? (
          <span className="text-xs text-stone-400">↵</span>
        ) : (
          <button
            type="button"
            aria-label="Close"
            className="text-xs text-stone-400 hover:text-stone-300"
            onMouseDown={(event) => {
              event.preventDefault();
              onClose();
            }}
          >
            ✕
          </button>
        )}
      </div>
    </>
  );
}
