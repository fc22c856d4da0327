import { useState } from 'react';

import { useProjectStore } from '../shell/useProjectStore';
import { ChapterSummarySection } from './ChapterSummarySection';
import { ContinuitySection } from './ContinuitySection';
import { entitiesInChapter, useChapterText } from './useChapterText';
import { useBibleContextStore } from './useBibleContextStore';
import { useExtractionQueue } from './useExtractionQueue';
import { useWorldReload } from './useWorldReload';
import { useWorldStore, type WbEntity } from './useWorldStore';

export const typeFilters = [
  { id: 'all', label: 'All' },
  { id: 'character', label: 'Characters' },
  { id: 'location', label: 'Locations' },
  { id: 'organization', label: 'Orgs' },
  { id: 'lore', label: 'Lore' },
  { id: 'event', label: 'Events' },
] as const;

type TypeFilter = (typeof typeFilters)[number]['id'];

// The tints are opaque: a see-through dark tint turns pale over the light
// theme's cards, and its light text could no longer be read. The neutral
// badge takes the theme's own scale.
const amber = 'bg-amber-950 text-amber-200 border-amber-800/60';
const sky = 'bg-sky-950 text-sky-200 border-sky-800/60';
const violet = 'bg-violet-950 text-violet-200 border-violet-800/60';
const emerald = 'bg-emerald-950 text-emerald-200 border-emerald-800/60';
const neutral = 'bg-stone-800 text-stone-300 border-stone-700';

const badgeColours: Record<string, string> = {
  character: amber,
  location: sky,
  organization: violet,
  lore: violet,
  event: emerald,
};

export function BibleEntityCard({ entity }: { entity: WbEntity }) {
  return (
    <div data-testid="bible-entity" className="rounded-lg bg-stone-900 p-2.5">
      <div className="flex min-w-0 items-center gap-1.5">
        <span
          className={`shrink-0 rounded border px-1 py-px text-[9px] font-semibold ${Object.hasOwn(badgeColours, entity.entity_type) ? badgeColours[entity.entity_type] : neutral}`}
        >
          {entity.entity_type.toUpperCase()}
        </span>
        <span className="truncate text-xs font-bold text-stone-200">{entity.name}</span>
      </div>
      <p className="mt-1 text-[11px] leading-snug text-stone-400">{entity.description}</p>
    </div>
  );
}

function countOf(filter: TypeFilter, chapterEntities: readonly WbEntity[]): number {
  return filter === 'all'
    ? chapterEntities.length
    : chapterEntities.filter((entity) => entity.entity_type === filter).length;
}

// The Bible tab: the world's entities that the open chapter names, the
// Story Bible passages related to the writer's place, and the chapter
// summary and continuity sections.
export function BiblePanel() {
  const activeProject = useProjectStore((state) => state.activeProject);
  const activeChapterId = useProjectStore((state) => state.activeChapterId);
  const entities = useWorldStore((state) => state.entities);
  const context = useBibleContextStore((state) => state.context);
  const isIndexing = useBibleContextStore((state) => state.isIndexing);
  const isDraining = useExtractionQueue((state) => state.isDraining);
  const [filter, setFilter] = useState<TypeFilter>('all');

  const projectId = activeProject?.id ?? null;
  useWorldReload(projectId);
  const { text: chapterText } = useChapterText(projectId, activeChapterId);

  const hasChapterText = chapterText !== null && chapterText !== '';
  const chapterEntities = entitiesInChapter(entities, chapterText);
  const shownEntities =
    filter === 'all' ? chapterEntities : chapterEntities.filter((entity) => entity.entity_type === filter);
  const activeChapter = activeProject?.chapters.find((chapter) => chapter.id === activeChapterId);

  let emptyLine: string;
  if (entities.length === 0) emptyLine = 'No entities yet — open World Board and click ↺ Re-index.';
  else if (hasChapterText) emptyLine = 'No known entities in this chapter.';
  else emptyLine = `No ${filter} entities.`;

  const passages = context?.passages ?? [];

  return (
    <div data-testid="bible-panel" className="flex h-full min-h-0 flex-col overflow-y-auto">
      <div className="flex items-center justify-between px-3 pt-3 pb-2">
        {/* Two elements, not one that changes: WebKit left the old text
            painted under a note that started pulsing in this scrolling column. */}
        {isIndexing || isDraining ? (
          <span key="busy" className="animate-pulse text-[10px] text-amber-400 light:text-amber-tone">
            {isDraining ? 'extracting…' : 'indexing…'}
          </span>
        ) : (
          <span key="idle" className="text-[10px] text-stone-400">
            {hasChapterText ? 'This chapter' : 'All entities'}
          </span>
        )}
        {chapterEntities.length > 0 && (
          <span data-testid="bible-entity-count" className="text-[10px] text-stone-400 tabular-nums">
            {hasChapterText ? `${chapterEntities.length} of ${entities.length}` : `${chapterEntities.length}`}
          </span>
        )}
      </div>

      <section className="px-3 pb-3">
        {chapterEntities.length > 0 && (
          <div className="mb-2 flex flex-wrap gap-1">
            {typeFilters.map(({ id, label }) => {
              const count = countOf(id, chapterEntities);
              if (id !== 'all' && count === 0) return null;
              return (
                <button
                  key={id}
                  type="button"
                  aria-pressed={filter === id}
                  onClick={() => setFilter(id)}
                  className={`rounded-full border px-2 py-0.5 text-[10px] ${
                    filter === id
                      ? 'border-amber-500/50 bg-amber-500/15 text-amber-300 light:text-amber-tone'
                      : 'border-stone-800 text-stone-400 hover:text-stone-300'
                  }`}
                >
                  {label}
                  {count > 0 && <span className="ml-1 tabular-nums">{count}</span>}
                </button>
              );
            })}
          </div>
        )}
        {shownEntities.length === 0 ? (
          <p className="text-[11px] text-stone-400 italic">{emptyLine}</p>
        ) : (
          <div className="flex max-h-[55vh] flex-col gap-1.5 overflow-y-auto">
            {shownEntities.map((entity) => (
              <BibleEntityCard key={entity.id} entity={entity} />
            ))}
          </div>
        )}
      </section>

      <section className="border-t border-stone-800 px-3 py-3">
        <h3 className="mb-2 text-[10px] font-semibold tracking-wider text-stone-400 uppercase">Related Passages</h3>
        {passages.length === 0 ? (
          <p className="text-[11px] text-stone-400 italic">Write to surface relevant passages from your Story Bible.</p>
        ) : (
          <div className="flex flex-col gap-1.5">
            {passages.map((passage, index) => (
              <div
                key={index}
                data-testid="bible-passage"
                className="rounded-md border border-stone-800 bg-stone-900/60 p-2 text-[11px] leading-snug text-stone-400"
              >
                {/* Cut inside the padding, so the clip falls right under the fourth line. */}
                <p className="line-clamp-4">{passage}</p>
              </div>
            ))}
          </div>
        )}
      </section>

      {activeProject && activeChapter && (
        <ChapterSummarySection projectId={activeProject.id} genre={activeProject.genre} chapter={activeChapter} />
      )}
      {activeProject && <ContinuitySection projectId={activeProject.id} />}
    </div>
  );
}
