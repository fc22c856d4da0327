// Lets the manuscript-wide tools work on the chapter files without the open
// chapter undoing their work. A replace across the manuscript rewrites the
// files on disk, while the editor still holds the old wording of the open
// chapter; its next save would write that wording back. So a tool first has
// the editor's pending changes saved, keeps the editor read-only while it
// writes, and has the open chapter read again from its file afterwards.
// Deleting a chapter likewise goes through the editor's saves, so that none
// of them writes the deleted chapter's file back.

import type { ChapterRef } from './chapterAutosave';

export interface OpenChapterAccess {
  // Saves what the writer changed and waits for it; rejects when something
  // could not be saved.
  flush(): Promise<void>;
  // Reads the open chapter from its file again.
  reload(): Promise<void>;
  // Makes the editor read-only until the returned function is called.
  lock(): () => void;
  // Puts the caret back into the chapter, where it was, or at the end of the
  // text when the editor never had one.
  focus?(): void;
  // Whether `element` lies within the chapter editor.
  holds?(element: Element): boolean;
  // Deletes `chapter` through `remove` with the editor's saves of it stopped
  // (see ChapterAutosave.deleteChapter).
  deleteChapter?(chapter: ChapterRef, remove: () => Promise<unknown>): Promise<void>;
}

let access: OpenChapterAccess | null = null;

// The chapter editor provides its access while it is mounted; the returned
// function withdraws it.
export function provideOpenChapterAccess(provided: OpenChapterAccess): () => void {
  access = provided;
  return () => {
    if (access === provided) access = null;
  };
}

// Saves the open chapter's pending changes, so that a read of the files sees
// what the writer sees. A failure to save is passed on to the caller.
export async function flushOpenChapter(): Promise<void> {
  await access?.flush();
}

// Hands the keyboard to the chapter editor. Sprint mode does so when its goal
// dialog closes: the dialog held the focus, and the words the writer types
// next belong in the chapter.
export function focusOpenChapter(): void {
  access?.focus?.();
}

// Gives the focus back to `element`, which had it before (a dialog took it
// meanwhile). The chapter editor gets its caret back where it was: focusing
// its element alone would put the caret at the start of the chapter.
export function returnFocusTo(element: HTMLElement): void {
  if (access?.focus && access.holds?.(element)) access.focus();
  else element.focus({ preventScroll: true });
}

// Runs `work`, which writes chapter files, with the open chapter saved first
// and read again afterwards. When the open chapter cannot be saved, `work`
// does not run and the failure is passed on: writing the files then would
// either lose the writer's latest changes or be overwritten by them.
// The reload follows a failed `work` too, since a replace that failed halfway
// may already have rewritten the open chapter.
export async function withOpenChapterSaved<T>(work: () => Promise<T>): Promise<T> {
  const current = access;
  if (current === null) return work();
  const unlock = current.lock();
  try {
    await current.flush();
    try {
      return await work();
    } finally {
      await current.reload();
    }
  } finally {
    unlock();
  }
}

// Runs `remove`, which deletes `chapter`, so that no save of the chapter
// lands after it: one on its way is answered first, later ones are dropped
// once the chapter is gone. A failure of `remove` is passed on.
export async function withChapterSavesStopped(chapter: ChapterRef, remove: () => Promise<unknown>): Promise<void> {
  if (access?.deleteChapter) await access.deleteChapter(chapter, remove);
  else await remove();
}
