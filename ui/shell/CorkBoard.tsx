import { closestCenter, DndContext, PointerSensor, useSensor, useSensors, type DragEndEvent } from '@dnd-kit/core';
import { arrayMove, SortableContext, verticalListSortingStrategy } from '@dnd-kit/sortable';

import ChapterCard from './ChapterCard';
import { sortedByOrder } from './types';
import { useProjectStore } from './useProjectStore';

export interface CorkBoardProps {
  onClose: () => void;
}

// A press on a handle becomes a drag only after the pointer has moved this
// far, so a click on the handle never starts one.
const dragThresholdPx = 6;

export default function CorkBoard({ onClose }: CorkBoardProps) {
  const activeProject = useProjectStore((state) => state.activeProject);
  const activeChapterId = useProjectStore((state) => state.activeChapterId);
  const setActiveChapter = useProjectStore((state) => state.setActiveChapter);
  const reorderChapters = useProjectStore((state) => state.reorderChapters);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: dragThresholdPx } }));

  if (!activeProject) {
    return (
      <div className="flex h-full items-center justify-center border-r border-stone-800 bg-stone-900">
        <span className="text-sm text-stone-500">No project open</span>
      </div>
    );
  }

  const chapters = sortedByOrder(activeProject.chapters);
  const ids = chapters.map((chapter) => chapter.id);

  // The cards keep their places until the store has the new order, which it
  // takes only once the command has stored it.
  function onDragEnd({ active, over }: DragEndEvent) {
    if (!over || over.id === active.id) return;
    const from = ids.indexOf(String(active.id));
    const to = ids.indexOf(String(over.id));
    if (from < 0 || to < 0) return;
    void reorderChapters(arrayMove(ids, from, to));
  }

  return (
    <div className="flex h-full flex-col border-r border-stone-800 bg-stone-900">
      <div className="flex shrink-0 items-center justify-between border-b border-stone-800 px-4 py-3">
        <span className="text-[10px] font-semibold tracking-[0.1em] text-stone-500 uppercase">Cork Board</span>
        <button
          type="button"
          title="Close cork board"
          onClick={onClose}
          className="text-lg leading-none text-stone-600 hover:text-stone-300"
        >
          ×
        </button>
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-2.5 overflow-y-auto p-3">
        <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
          <SortableContext items={ids} strategy={verticalListSortingStrategy}>
            {chapters.map((chapter) => (
              <ChapterCard
                key={chapter.id}
                chapter={chapter}
                projectId={activeProject.id}
                genre={activeProject.genre}
                isActive={chapter.id === activeChapterId}
                onOpen={() => setActiveChapter(chapter.id)}
              />
            ))}
          </SortableContext>
        </DndContext>
      </div>
    </div>
  );
}
