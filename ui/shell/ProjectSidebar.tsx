import { ChevronDown, Plus } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

import { useChatStore } from '../assistant/useChatStore';
import ChapterRow from './ChapterRow';
import NewProjectDialog from './NewProjectDialog';
import { keepPlaceInSession, placeInSession } from './sessionPlace';
import { sortedByOrder } from './types';
import { useProjectStore } from './useProjectStore';

// How long a writer without projects looks at the empty frame before the New
// Project dialog offers itself.
export const newProjectDelayMs = 300;

function ProjectFooter() {
  const activeProject = useProjectStore((state) => state.activeProject);
  const styleProfile = useProjectStore((state) => state.styleProfile);
  const memoryCount = useChatStore((state) => state.memory.length);
  if (!activeProject) return null;

  const total = activeProject.chapters.reduce((sum, chapter) => sum + chapter.word_count, 0);
  return (
    <div className="shrink-0 border-t border-stone-800 px-3 py-2">
      <div className="text-[10px] text-stone-400 tabular-nums">{`${total.toLocaleString()} total words`}</div>
      {(styleProfile || memoryCount > 0) && (
        <div className="mt-1 flex gap-2 text-[10px]">
          {styleProfile && (
            <span
              className="text-amber-400 light:text-amber-tone"
              title={`Voice fingerprinted at ${Number(styleProfile.word_count_at_analysis ?? 0).toLocaleString()} words`}
            >
              ✦ Voice learned
            </span>
          )}
          {memoryCount > 0 && (
            <span
              className="text-amber-400/60 light:text-amber-tone/80"
              title={`${memoryCount} story decision${memoryCount === 1 ? '' : 's'} in memory`}
            >
              {`${memoryCount} mem`}
            </span>
          )}
        </div>
      )}
    </div>
  );
}

export default function ProjectSidebar() {
  const projects = useProjectStore((state) => state.projects);
  const activeProject = useProjectStore((state) => state.activeProject);
  const activeChapterId = useProjectStore((state) => state.activeChapterId);
  const openProject = useProjectStore((state) => state.openProject);
  const createChapter = useProjectStore((state) => state.createChapter);

  const [dialogOpen, setDialogOpen] = useState(false);
  const [switcherOpen, setSwitcherOpen] = useState(false);
  const [adding, setAdding] = useState(false);
  const [newTitle, setNewTitle] = useState('');
  // Enter commits, and so may the blur that follows while the create is on
  // its way; one chapter must come of it.
  const creatingChapter = useRef(false);

  // Until the start-up list has come back (or failed), an empty list says
  // nothing: the first start of the window can take longer than the dialog's
  // delay, and the dialog must not come up over the writer's projects.
  const [listSettled, setListSettled] = useState(false);

  // Start-up: list the projects and open the newest one, or, in a page
  // loaded again in the same window, the project and chapter that were open.
  useEffect(() => {
    const store = useProjectStore.getState();
    const kept = placeInSession();
    const stopKeeping = keepPlaceInSession();
    const listing = store.loadProjects();
    void listing.then(() => {
      const { projects: listed, activeProject: open } = useProjectStore.getState();
      if (listed.length === 0 || open !== null) return;
      const back = kept !== null && listed.some((project) => project.id === kept.projectId) ? kept : null;
      void store.openProject(back?.projectId ?? listed[0].id, back?.chapterId);
    });
    listing.then(
      () => setListSettled(true),
      () => setListSettled(true),
    );
    return stopKeeping;
  }, []);

  const nothingToOpen = listSettled && projects.length === 0 && activeProject === null;
  useEffect(() => {
    if (!nothingToOpen) return;
    const timer = setTimeout(() => setDialogOpen(true), newProjectDelayMs);
    return () => clearTimeout(timer);
  }, [nothingToOpen, projects.length]);

  function closeAdding() {
    setNewTitle('');
    setAdding(false);
  }

  async function commitNewChapter() {
    if (creatingChapter.current) return;
    const title = newTitle.trim();
    if (title === '') {
      closeAdding();
      return;
    }
    creatingChapter.current = true;
    try {
      await createChapter(title);
      closeAdding();
    } finally {
      creatingChapter.current = false;
    }
  }

  function onNewChapterKey(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'Enter') void commitNewChapter();
    else if (event.key === 'Escape') closeAdding();
  }

  const chapters = activeProject ? sortedByOrder(activeProject.chapters) : [];

  return (
    <div className="flex h-full w-56 flex-col border-r border-stone-800 bg-stone-900 select-none">
      <div className="shrink-0 border-b border-stone-800 p-2">
        <button
          type="button"
          onClick={() => setSwitcherOpen((open) => !open)}
          className="flex w-full items-center justify-between gap-1 rounded-md px-2 py-1.5 text-left hover:bg-stone-800"
        >
          <span className="min-w-0 truncate text-xs font-semibold text-stone-200">
            {activeProject ? activeProject.title : 'No Project'}
          </span>
          <ChevronDown size={12} className="shrink-0 text-stone-400" />
        </button>
        {switcherOpen && (
          <div className="mt-1 rounded-lg border border-stone-700 bg-stone-900 py-1 shadow-lg" role="menu">
            {projects.map((project) => (
              <button
                key={project.id}
                type="button"
                role="menuitem"
                onClick={() => {
                  void openProject(project.id);
                  setSwitcherOpen(false);
                }}
                className={`block w-full truncate px-3 py-1.5 text-left text-xs hover:bg-stone-800 ${
                  project.id === activeProject?.id ? 'text-amber-400 light:text-amber-tone' : 'text-stone-400'
                }`}
              >
                {project.title}
              </button>
            ))}
            <div className="my-1 border-t border-stone-700" />
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setSwitcherOpen(false);
                setDialogOpen(true);
              }}
              className="block w-full px-3 py-1.5 text-left text-xs text-stone-400 hover:bg-stone-800 hover:text-stone-200"
            >
              + New Project
            </button>
          </div>
        )}
      </div>

      <div className="flex shrink-0 items-center justify-between px-3 pt-3 pb-1">
        <span className="text-[10px] tracking-widest text-stone-400 uppercase">Chapters</span>
        <button
          type="button"
          title="New chapter"
          onClick={() => {
            setNewTitle('');
            setAdding(true);
          }}
          className="rounded p-0.5 text-stone-400 hover:text-stone-200"
        >
          <Plus size={12} />
        </button>
      </div>

      <div className="min-h-0 flex-1 overflow-y-auto px-2 py-1">
        {chapters.map((chapter) => (
          <ChapterRow key={chapter.id} chapter={chapter} isActive={chapter.id === activeChapterId} />
        ))}
        {adding && (
          <div className="flex items-center gap-2 px-2 py-1.5">
            <span className="h-1 w-1 shrink-0 rounded-full bg-amber-400" />
            <input
              autoFocus
              className="min-w-0 flex-1 rounded border border-stone-600 bg-stone-900 px-1 text-xs text-stone-100 outline-none select-text"
              placeholder="Chapter title…"
              value={newTitle}
              onChange={(event) => setNewTitle(event.target.value)}
              onKeyDown={onNewChapterKey}
              onBlur={() => void commitNewChapter()}
            />
          </div>
        )}
      </div>

      <ProjectFooter />
      {dialogOpen && <NewProjectDialog onClose={() => setDialogOpen(false)} />}
    </div>
  );
}
