// The project and chapter open in this window, kept for the page loaded
// again in it. When the page's web process ends, the window loads the page
// afresh and everything the page held in memory is gone; the writer should
// find the chapter they were in, not the newest project's first chapter.
//
// The place is kept in the web view's session storage. The engine holds a
// view's session storage outside the page's web process, so it outlives the
// process ending and is there for the page loaded again in the same window;
// it is never written to disk, so a fresh start of the program finds none
// and opens what it always opens. Nothing on the native side needs to tell
// the two kinds of load apart.

import { useProjectStore } from './useProjectStore';

export interface Place {
  projectId: string;
  chapterId: string;
}

const key = 'penmar-open-chapter';

// The place kept by an earlier page in this window, or null on a fresh start
// (or when the storage cannot be read).
export function placeInSession(): Place | null {
  try {
    const kept: unknown = JSON.parse(sessionStorage.getItem(key) ?? 'null');
    const { projectId, chapterId } = (kept ?? {}) as Partial<Record<keyof Place, unknown>>;
    return typeof projectId === 'string' && typeof chapterId === 'string' ? { projectId, chapterId } : null;
  } catch {
    return null;
  }
}

// Keeps the open project and chapter in the session storage each time they
// change. A storage that refuses the write only loses the place; the writer's
// work goes on.
export function keepPlaceInSession(): () => void {
  return useProjectStore.subscribe((state, previous) => {
    const projectId = state.activeProject?.id;
    const chapterId = state.activeChapterId;
    if (projectId === undefined || chapterId === null) return;
    if (projectId === previous.activeProject?.id && chapterId === previous.activeChapterId) return;
    try {
      sessionStorage.setItem(key, JSON.stringify({ projectId, chapterId }));
    } catch (error) {
      console.warn('[Session] the open chapter could not be kept for a reload:', error);
    }
  });
}
