import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent } from 'react';

import { invoke } from '../shell/bridge';
import { useProjectStore } from '../shell/useProjectStore';
import {
  boardConnections,
  buttonZoomStep,
  initialPan,
  layerSize,
  relationshipsOnView,
  stepZoom,
  wheelZoom,
  type Point,
} from './boardLayout';
import { OverflowConnections } from './OverflowConnections';
import { reindexAllChapters } from './reindexAllChapters';
import { RelationshipLayer } from './RelationshipLayer';
import { TypeLegend } from './TypeLegend';
import { entitiesInChapter, useChapterText } from './useChapterText';
import { useExtractionQueue } from './useExtractionQueue';
import { useWorldReload } from './useWorldReload';
import { useWorldStore, type WbEntity } from './useWorldStore';
import { WorldBoardHoverCard, type HoverTarget } from './WorldBoardHoverCard';
import { WorldEntityCard } from './WorldEntityCard';

export interface WorldBoardProps {
  onClose: () => void;
}

export const boardSaveDelayMs = 800;
const noteAfterRunMs = 4000;
const noteAfterClearMs = 2000;

type BoardMode = 'chapter' | 'all';

interface Drag {
  entityId: string;
  pointer: Point;
  card: Point;
}

interface Panning {
  pointer: Point;
  pan: Point;
}

// Several quick drags end in one save. The timer belongs to the page, not
// to the board, so a save still goes out after the board is closed.
let pendingBoardSave: ReturnType<typeof setTimeout> | undefined;
function scheduleBoardSave(): void {
  clearTimeout(pendingBoardSave);
  pendingBoardSave = setTimeout(() => void useWorldStore.getState().save(), boardSaveDelayMs);
}

function headerButton(extra = ''): string {
  return `rounded-md px-2 py-1 text-xs text-stone-400 hover:bg-stone-800 hover:text-stone-200 disabled:cursor-not-allowed disabled:opacity-40 ${extra}`;
}

// The open project's story world over the whole window: a card per entity
// at its stored place, the relationships between them, panning, zooming,
// dragging cards (their places are saved), and re-extracting or clearing
// the whole world. It does not react to Escape; only its close button
// closes it.
export default function WorldBoard({ onClose }: WorldBoardProps) {
  const activeProject = useProjectStore((state) => state.activeProject);
  const activeChapterId = useProjectStore((state) => state.activeChapterId);
  const entities = useWorldStore((state) => state.entities);
  const relationships = useWorldStore((state) => state.relationships);
  const isDraining = useExtractionQueue((state) => state.isDraining);

  const [pan, setPan] = useState<Point>(initialPan);
  const [zoom, setZoom] = useState(1);
  const [selected, setSelected] = useState<string | null>(null);
  const [indexing, setIndexing] = useState(false);
  const [status, setStatus] = useState('');
  const [boardMode, setBoardMode] = useState<BoardMode>('chapter');
  const [hover, setHover] = useState<HoverTarget | null>(null);
  const [dragging, setDragging] = useState(false);
  const drag = useRef<Drag | null>(null);
  const panning = useRef<Panning | null>(null);
  const viewRef = useRef<HTMLDivElement>(null);
  const statusTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const projectId = activeProject?.id ?? null;
  useWorldReload(projectId);
  const { text: chapterText, loading: chapterLoading } = useChapterText(projectId, activeChapterId);

  const onView = useMemo(
    () => (boardMode === 'chapter' ? entitiesInChapter(entities, chapterText) : entities),
    [boardMode, entities, chapterText],
  );
  const onViewById = useMemo(() => {
    const map = new Map<string, WbEntity>();
    for (const entity of onView) if (!map.has(entity.id)) map.set(entity.id, entity);
    return map;
  }, [onView]);
  const visibleRelationships = useMemo(() => relationshipsOnView(relationships, onView), [relationships, onView]);
  const { drawn, overflow } = useMemo(() => boardConnections(onView, visibleRelationships), [onView, visibleRelationships]);
  const size = layerSize(onView);

  // A note that clears itself; a newer note cancels the clearing of an
  // older one.
  const showNote = useCallback((note: string, clearAfterMs?: number) => {
    clearTimeout(statusTimer.current);
    setStatus(note);
    if (clearAfterMs !== undefined) statusTimer.current = setTimeout(() => setStatus(''), clearAfterMs);
  }, []);
  useEffect(() => () => clearTimeout(statusTimer.current), []);

  // The wheel zooms the board instead of scrolling the page, which needs a
  // listener that may cancel the event.
  useEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    function onWheel(event: WheelEvent) {
      event.preventDefault();
      setZoom((current) => wheelZoom(current, event.deltaY));
    }
    view.addEventListener('wheel', onWheel, { passive: false });
    return () => view.removeEventListener('wheel', onWheel);
  }, []);

  function pressCard(event: PointerEvent<HTMLDivElement>, entity: WbEntity) {
    event.stopPropagation();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    setSelected(entity.id);
    setHover(null);
    // The card's place as the store holds it at this moment.
    const stored = useWorldStore.getState().entities.find((candidate) => candidate.id === entity.id) ?? entity;
    drag.current = { entityId: entity.id, pointer: { x: event.clientX, y: event.clientY }, card: { x: stored.x, y: stored.y } };
    setDragging(true);
  }

  function pressBackground(event: PointerEvent<HTMLDivElement>) {
    setSelected(null);
    setHover(null);
    panning.current = { pointer: { x: event.clientX, y: event.clientY }, pan };
  }

  function movePointer(event: PointerEvent<HTMLDivElement>) {
    const held = drag.current;
    if (held) {
      useWorldStore
        .getState()
        .moveEntity(
          held.entityId,
          held.card.x + (event.clientX - held.pointer.x) / zoom,
          held.card.y + (event.clientY - held.pointer.y) / zoom,
        );
    } else if (panning.current) {
      const start = panning.current;
      setPan({ x: start.pan.x + event.clientX - start.pointer.x, y: start.pan.y + event.clientY - start.pointer.y });
    }
  }

  function releasePointer() {
    if (drag.current) scheduleBoardSave();
    drag.current = null;
    panning.current = null;
    setDragging(false);
  }

  function enterCard(event: PointerEvent<HTMLDivElement>, entity: WbEntity) {
    if (drag.current) return;
    const rect = event.currentTarget.getBoundingClientRect();
    setHover({ entityId: entity.id, rect: { left: rect.left, right: rect.right, top: rect.top } });
  }

  async function reindex() {
    if (projectId === null || indexing) return;
    setIndexing(true);
    try {
      const note = await reindexAllChapters(projectId, {
        setStatus: (progress) => showNote(progress),
        reload: () => useWorldStore.getState().load(projectId),
        pause: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      });
      showNote(note, noteAfterRunMs);
    } finally {
      setIndexing(false);
    }
  }

  async function clearWorld() {
    if (projectId === null) return;
    if (!window.confirm('Clear all world entities and start fresh?')) return;
    try {
      await invoke('save_worldbuilding', { projectId, data: { entities: [], relationships: [] } });
      await useWorldStore.getState().load(projectId);
      showNote('Board cleared.', noteAfterClearMs);
    } catch (error) {
      console.error('[WorldBoard] clear failed:', error);
    }
  }

  const hoveredEntity = hover && !dragging ? onViewById.get(hover.entityId) : undefined;
  const allShown = onView.length === entities.length;

  return (
    <div data-testid="world-board" className="fixed inset-0 z-40 flex flex-col bg-stone-950 text-stone-200 select-none">
      <div className="flex shrink-0 items-center gap-4 border-b border-stone-800 px-4 py-2.5">
        <div className="flex items-baseline gap-1.5 whitespace-nowrap">
          <h2 className="text-sm font-semibold text-stone-200">World Board</h2>
          {activeProject && <span className="text-sm text-stone-400">{`— ${activeProject.title}`}</span>}
        </div>
        <div className="flex items-center rounded-md border border-stone-800 p-0.5">
          <button
            type="button"
            title="Show entities from the current chapter only"
            disabled={activeChapterId === null || chapterLoading}
            aria-pressed={boardMode === 'chapter'}
            onClick={() => setBoardMode('chapter')}
            className={headerButton(boardMode === 'chapter' ? 'bg-stone-800 text-stone-100' : '')}
          >
            {chapterLoading ? '…' : `This chapter${boardMode === 'chapter' ? ` (${onView.length})` : ''}`}
          </button>
          <button
            type="button"
            title="Show all entities across the project"
            aria-pressed={boardMode === 'all'}
            onClick={() => setBoardMode('all')}
            className={headerButton(boardMode === 'all' ? 'bg-stone-800 text-stone-100' : '')}
          >
            {`All${boardMode === 'all' ? ` (${entities.length})` : ''}`}
          </button>
        </div>
        <TypeLegend onView={onView} />
        <div className="ml-auto flex items-center gap-1.5">
          {status !== '' && (
            <span data-testid="world-status" className="max-w-[28rem] truncate text-xs text-stone-400">
              {status}
            </span>
          )}
          {isDraining && <span className="animate-pulse text-xs text-amber-400 light:text-amber-tone">extracting…</span>}
          <button
            type="button"
            disabled={indexing || projectId === null || entities.length === 0}
            onClick={() => void clearWorld()}
            className={headerButton()}
          >
            Clear
          </button>
          <button type="button" disabled={indexing} onClick={() => void reindex()} className={headerButton('text-amber-400 light:text-amber-tone')}>
            {indexing ? 'Indexing…' : '↺ Re-index all chapters'}
          </button>
          <div className="flex items-center rounded-md border border-stone-800">
            <button type="button" onClick={() => setZoom((current) => stepZoom(current, -buttonZoomStep))} className={headerButton()}>
              −
            </button>
            <span data-testid="world-zoom" className="w-10 text-center text-[11px] text-stone-400 tabular-nums">
              {`${Math.round(zoom * 100)}%`}
            </span>
            <button type="button" onClick={() => setZoom((current) => stepZoom(current, buttonZoomStep))} className={headerButton()}>
              +
            </button>
          </div>
          <button
            type="button"
            onClick={() => {
              setPan(initialPan);
              setZoom(1);
            }}
            className={headerButton()}
          >
            Reset view
          </button>
          <button type="button" onClick={onClose} className="px-1 text-lg leading-none text-stone-400 hover:text-stone-300">
            ×
          </button>
        </div>
      </div>

      <div
        ref={viewRef}
        data-testid="world-view"
        onPointerDown={pressBackground}
        onPointerMove={movePointer}
        onPointerUp={releasePointer}
        onPointerCancel={releasePointer}
        className="relative min-h-0 flex-1 cursor-default overflow-hidden"
        style={{
          backgroundImage: 'radial-gradient(circle, #292524 1px, transparent 1px)',
          backgroundSize: '28px 28px',
        }}
      >
        <div
          data-testid="world-layer"
          className="absolute top-0 left-0"
          style={{
            width: size.width,
            height: size.height,
            transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})`,
            transformOrigin: '0 0',
          }}
        >
          <RelationshipLayer entities={onView} relationships={drawn} width={size.width} height={size.height} />
          {onView.map((entity) => (
            <WorldEntityCard
              key={entity.id}
              entity={entity}
              selected={selected === entity.id}
              onPointerDown={pressCard}
              onPointerEnter={enterCard}
              onPointerLeave={() => setHover(null)}
            />
          ))}
          {onView.map((entity) => {
            const rest = overflow.get(entity.id);
            return rest ? (
              <OverflowConnections key={entity.id} entity={entity} relationships={rest} onView={onViewById} />
            ) : null;
          })}
        </div>

        {onView.length === 0 && !indexing && (
          <div className="pointer-events-none absolute inset-0 flex flex-col items-center justify-center gap-2 text-center">
            {entities.length === 0 ? (
              <>
                <p className="text-sm text-stone-400">No world entities yet.</p>
                <p className="text-xs text-stone-400">
                  Click &quot;↺ Re-index all chapters&quot; to extract characters, locations, and more from your manuscript.
                </p>
              </>
            ) : (
              <>
                <p className="text-sm text-stone-400">No entities found in this chapter.</p>
                <p className="text-xs text-stone-400">
                  Switch to &quot;All&quot; to see the full project, or re-index to extract entities from this chapter.
                </p>
              </>
            )}
          </div>
        )}
      </div>

      {/* Positioned, so it lies above the board's layer, which only the view's clip keeps off it. */}
      <div className="relative flex shrink-0 items-center gap-4 border-t border-stone-800 px-4 py-1.5 text-[11px] text-stone-400">
        <span data-testid="world-entity-count">
          {`${onView.length} entities${boardMode === 'chapter' && !allShown ? ` of ${entities.length}` : ''}`}
        </span>
        <span data-testid="world-relationship-count">{`${visibleRelationships.length} relationships`}</span>
        <span className="ml-auto">Drag to reposition · Scroll to zoom · Drag background to pan · Hover for details</span>
      </div>

      {hover && hoveredEntity && (
        <WorldBoardHoverCard entity={hoveredEntity} rect={hover.rect} entities={entities} relationships={relationships} />
      )}
    </div>
  );
}
