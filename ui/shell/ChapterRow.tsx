import { Pencil, Trash2 } from 'lucide-react';
import { useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';

import type { ChapterMeta } from './types';
import { useProjectStore } from './useProjectStore';

export interface ChapterRowProps {
  chapter: ChapterMeta;
  isActive: boolean;
}

export default function ChapterRow({ chapter, isActive }: ChapterRowProps) {
  const setActiveChapter = useProjectStore((state) => state.setActiveChapter);
  const renameChapter = useProjectStore((state) => state.renameChapter);
  const deleteChapter = useProjectStore((state) => state.deleteChapter);
  const [editing, setEditing] = useState(false);
  const [editText, setEditText] = useState(chapter.title);
  // Enter ends editing, and the field then loses the focus; the second
  // commit must not send the title again.
  const editingNow = useRef(false);

  function startEditing(event: MouseEvent) {
    event.stopPropagation();
    editingNow.current = true;
    setEditing(true);
  }

  function finishEditing() {
    editingNow.current = false;
    setEditing(false);
  }

  function commit() {
    if (!editingNow.current) return;
    const trimmed = editText.trim();
    if (trimmed !== '' && trimmed !== chapter.title) {
      setEditText(trimmed);
      void renameChapter(chapter.id, trimmed);
    } else {
      setEditText(chapter.title);
    }
    finishEditing();
  }

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'Enter') commit();
    else if (event.key === 'Escape') {
      setEditText(chapter.title);
      finishEditing();
    }
  }

  // Deleting takes the chapter's file with it for good, so a slip of the
  // mouse onto the bin must not do it: the writer says yes first.
  function remove(event: MouseEvent) {
    event.stopPropagation();
    if (!window.confirm(`Delete the chapter "${chapter.title}" and all its text?`)) return;
    void deleteChapter(chapter.id);
  }

  return (
    <div
      data-chapter-id={chapter.id}
      onClick={() => !editing && setActiveChapter(chapter.id)}
      className={`group flex cursor-pointer items-center gap-2 rounded-md px-2 py-1.5 ${
        isActive ? 'bg-stone-800 text-stone-100' : 'text-stone-400 hover:bg-stone-800/50'
      }`}
    >
      <span
        className={`h-1 w-1 shrink-0 rounded-full ${
          isActive ? 'bg-amber-400' : 'bg-stone-700 group-hover:bg-stone-500'
        }`}
      />
      {editing ? (
        <input
          autoFocus
          className="min-w-0 flex-1 rounded border border-stone-600 bg-stone-900 px-1 text-xs text-stone-100 outline-none select-text"
          value={editText}
          onChange={(event) => setEditText(event.target.value)}
          onKeyDown={onKeyDown}
          onBlur={commit}
          onClick={(event) => event.stopPropagation()}
        />
      ) : (
        <>
          {/* The title is the row's button for the keyboard; a click anywhere
              on the row opens the chapter as well, so the title shows the
              row's pointer rather than a button's. */}
          <button
            type="button"
            aria-current={isActive ? 'true' : undefined}
            className="min-w-0 flex-1 cursor-pointer text-left text-xs outline-none focus-visible:underline"
          >
            <span className="block truncate">{chapter.title}</span>
          </button>
          {chapter.word_count > 0 && (
            <span className="shrink-0 text-[10px] text-stone-400 tabular-nums">
              {`${chapter.word_count.toLocaleString()}w`}
            </span>
          )}
          {/* Shown under the pointer, and while the keyboard is on the row. A
              click leaves the focus on the title, but only a focus the
              keyboard moved shows them: otherwise the bin would stay within
              reach after the pointer has gone. */}
          <span
            className="flex shrink-0 gap-0.5 opacity-0 transition-opacity duration-150 ease-[ease] group-hover:opacity-100 group-has-focus-visible:opacity-100"
          >
            <button
              type="button"
              aria-label="Rename chapter"
              onClick={startEditing}
              className="rounded p-0.5 text-stone-500 hover:text-stone-200"
            >
              <Pencil size={11} />
            </button>
            <button
              type="button"
              aria-label="Delete chapter"
              onClick={remove}
              className="rounded p-0.5 text-stone-500 hover:text-red-400"
            >
              <Trash2 size={11} />
            </button>
          </span>
        </>
      )}
    </div>
  );
}
