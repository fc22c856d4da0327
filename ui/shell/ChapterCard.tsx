import { useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { useState, type MouseEvent } from 'react';

import { chapterDocumentToText } from '../editor/chapterText';
import { generateChapterBrief } from '../world/generateChapterBrief';
import { invoke } from './bridge';
import type { ChapterMeta } from './types';
import { useProjectStore } from './useProjectStore';

export interface ChapterCardProps {
  chapter: ChapterMeta;
  projectId: string;
  genre: string;
  isActive: boolean;
  onOpen: () => void;
}

function DragHandleIcon() {
  const spots = [2, 5, 8];
  return (
    <svg width="12" height="12" viewBox="0 0 12 12" fill="currentColor" aria-hidden="true">
      {spots.flatMap((y) => spots.map((x) => <rect key={`${x}-${y}`} x={x - 1} y={y - 1} width="2" height="2" rx="0.5" />))}
    </svg>
  );
}

export default function ChapterCard({ chapter, projectId, genre, isActive, onOpen }: ChapterCardProps) {
  const saveChapterSummary = useProjectStore((state) => state.saveChapterSummary);
  const [busy, setBusy] = useState(false);
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({
    id: chapter.id,
  });

  // The brief is made from the chapter as last saved, and it is stored under
  // the project and chapter it was asked for, even if the writer has opened
  // another project by the time the AI answers.
  async function generateSummary(event: MouseEvent) {
    event.stopPropagation();
    setBusy(true);
    try {
      const documentText = (await invoke('load_chapter', { projectId, chapterId: chapter.id })) as string;
      const plainText = chapterDocumentToText(documentText);
      const text = plainText === '' ? `Chapter titled "${chapter.title}"` : plainText;
      const brief = (await generateChapterBrief({ title: chapter.title, genre, text })).trim();
      if (brief !== '') await saveChapterSummary(chapter.id, brief, projectId);
    } catch (error) {
      console.error('[CorkBoard] summary error:', error);
    } finally {
      setBusy(false);
    }
  }

  const summary = chapter.summary ?? '';
  return (
    <div
      ref={setNodeRef}
      data-chapter-id={chapter.id}
      onClick={onOpen}
      style={{
        transform: CSS.Translate.toString(transform),
        // Set inline together with the list's own move animation, which
        // changes from render to render and comes first.
        transition: [transition, 'background-color 150ms', 'border-color 150ms'].filter(Boolean).join(', '),
        opacity: isDragging ? 0.45 : undefined,
        zIndex: isDragging ? 10 : undefined,
      }}
      className={`relative flex cursor-pointer flex-col gap-2 rounded-xl border p-3.5 select-none ${
        isActive ? 'border-amber-500/40 bg-stone-700/50' : 'border-stone-700/50 bg-stone-800/50 hover:border-stone-600'
      }`}
    >
      <button
        type="button"
        ref={setActivatorNodeRef}
        title="Drag to reorder"
        {...attributes}
        {...listeners}
        onClick={(event) => event.stopPropagation()}
        className="absolute top-3 right-3 cursor-grab text-stone-600 hover:text-stone-400 active:cursor-grabbing"
      >
        <DragHandleIcon />
      </button>
      <div className="pr-6">
        <div className="mb-0.5 text-[10px] tracking-wider text-stone-500 uppercase">{`Ch. ${chapter.order + 1}`}</div>
        <div className="text-sm leading-snug font-medium text-stone-200">{chapter.title}</div>
      </div>
      {chapter.word_count > 0 && (
        <div className="text-[10px] text-stone-600 tabular-nums">{`${chapter.word_count.toLocaleString()} words`}</div>
      )}
      {summary !== '' ? (
        <p className="line-clamp-3 text-xs leading-relaxed text-stone-400">{summary}</p>
      ) : (
        <p className="text-[10px] text-stone-600 italic">No summary yet</p>
      )}
      <button
        type="button"
        disabled={busy}
        onClick={generateSummary}
        className="mt-0.5 self-start text-[10px] text-stone-500 hover:text-amber-400 disabled:cursor-not-allowed disabled:opacity-40"
      >
        {busy ? 'Generating…' : summary !== '' ? 'Regenerate summary' : 'Generate summary'}
      </button>
    </div>
  );
}
