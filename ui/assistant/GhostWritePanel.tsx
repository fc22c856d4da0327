import { useState, type KeyboardEvent } from 'react';

import { useGhostWriteStore } from '../editor/useGhostWriteStore';

// Hands a scene description to the editor, which writes the scene into the
// chapter; this panel only shows how far it got.
export function GhostWritePanel() {
  const isWriting = useGhostWriteStore((state) => state.isWriting);
  const wordCount = useGhostWriteStore((state) => state.wordCount);
  const [description, setDescription] = useState('');
  const outline = description.trim();

  function write() {
    if (outline === '' || useGhostWriteStore.getState().isWriting) return;
    useGhostWriteStore.getState().trigger(outline);
  }

  function onKeyDown(event: KeyboardEvent<HTMLTextAreaElement>) {
    if (event.key === 'Enter' && (event.metaKey || event.ctrlKey)) {
      event.preventDefault();
      write();
    }
  }

  if (isWriting) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2 p-4 text-center">
        <div className="flex gap-1">
          {[0, 120, 240].map((delay) => (
            <span
              key={delay}
              className="h-1.5 w-1.5 animate-bounce rounded-full bg-amber-400"
              style={{ animationDelay: `${delay}ms` }}
            />
          ))}
        </div>
        <p className="text-xs text-stone-300">Writing scene…</p>
        {wordCount > 0 && (
          <p className="text-[11px] tabular-nums text-stone-400">{wordCount.toLocaleString()} words written</p>
        )}
        <p className="text-[10px] text-stone-400">Press Esc or click the stop button to cancel</p>
      </div>
    );
  }

  return (
    <div className="flex flex-1 flex-col gap-2 p-3">
      <p className="text-[11px] leading-relaxed text-stone-400">
        Describe what should happen in this scene. The AI will write it in full and stream it into your editor.
      </p>
      <textarea
        autoFocus
        rows={6}
        value={description}
        onChange={(event) => setDescription(event.target.value)}
        onKeyDown={onKeyDown}
        placeholder="Elena confronts Marcus in the rain outside the old lighthouse. She reveals she's known about his deception all along. Tension escalates to a breaking point…"
        className="w-full resize-none rounded bg-stone-900 p-2 text-xs text-stone-100 placeholder:text-stone-600 focus:outline-none focus:ring-1 focus:ring-amber-500/50"
      />
      <div className="flex items-center justify-between">
        <span className="text-[10px] text-stone-400">⌘↵ to write</span>
        <button
          type="button"
          onClick={write}
          disabled={outline === ''}
          className="rounded bg-amber-500 light:bg-amber-tone px-3 py-1 text-xs font-medium text-stone-950 disabled:cursor-not-allowed disabled:opacity-40"
        >
          ✦ Write Scene
        </button>
      </div>
    </div>
  );
}
