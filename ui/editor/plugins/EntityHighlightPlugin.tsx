import { useLexicalComposerContext } from '@lexical/react/LexicalComposerContext';
import { $getNodeByKey, $getRoot, type LexicalEditor, type NodeKey } from 'lexical';
import { useEffect, useRef, useState } from 'react';

import { invoke } from '../../shell/bridge';
import { useProjectStore } from '../../shell/useProjectStore';
import { useExtractionQueue } from '../../world/useExtractionQueue';
import { backgroundTags } from '../backgroundUpdate';
import { $rescanBlock, $rescanChanges, NameMap, type NameEntry } from '../entityScan';
import { registerMarksAfterUndo } from '../marksAfterUndo';
import { isStreaming } from '../streamingRuns';
import { ENTITY_SCAN_TAG } from '../updateTags';

// Quiet time after a chapter load or new extraction results before the
// chapter is scanned for names.
export const rescanDelayMs = 600;

// A rescan of a long chapter with hundreds of names, made in one update,
// holds the page for longer than a key may wait. It goes through the chapter
// in slices instead, each one update of about this many milliseconds of
// work, with the page free for the writer's keys between them. The engine's
// work on what a slice changed comes on top, so the slices are kept short.
export const rescanSliceMs = 4;

// Keeps the names of one editor and scans its chapter for them.
export class EntityHighlighter {
  readonly names = new NameMap();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private sliceTimer: ReturnType<typeof setTimeout> | null = null;
  private running = false;

  constructor(
    private readonly editor: LexicalEditor,
    private readonly sliceMs = rescanSliceMs,
  ) {}

  schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.rescan(), rescanDelayMs);
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    if (this.sliceTimer !== null) clearTimeout(this.sliceTimer);
    this.timer = null;
    this.sliceTimer = null;
    this.running = false;
  }

  rescan(): void {
    this.timer = null;
    if (this.names.size === 0) return;
    // A rescan still on its way through the chapter goes on with the names
    // it started with; the next one starts after it, with the names as they
    // are then. Splitting the text node an AI run streams into would repeat
    // or lose its text; the scan waits until the run is over.
    if (this.running || isStreaming(this.editor)) {
      this.schedule();
      return;
    }
    const names = this.names.scanOrder();
    const blocks = this.editor.getEditorState().read(() => $getRoot().getChildrenKeys());
    if (blocks.length === 0) return;
    this.running = true;
    this.scanFrom(blocks, 0, names);
  }

  // Scans the blocks from `next` on, one slice now and the rest later. Each
  // block is scanned once, as it is when its slice comes: what the writer
  // typed meanwhile is in it, and a block removed meanwhile is passed over.
  private scanFrom(blocks: readonly NodeKey[], next: number, names: Array<[string, NameEntry]>): void {
    this.sliceTimer = null;
    // A run that started since the last slice, or keys still being composed,
    // must not have their text split under them: the rest waits.
    if (isStreaming(this.editor) || this.editor.isComposing()) {
      this.sliceTimer = setTimeout(() => this.scanFrom(blocks, next, names), rescanDelayMs);
      return;
    }
    const started = performance.now();
    this.write(() => {
      do {
        const block = $getNodeByKey(blocks[next]);
        next += 1;
        if (block !== null && block.isAttached() && $rescanChanges(block, names)) $rescanBlock(block, names);
      } while (next < blocks.length && performance.now() - started < this.sliceMs);
    });
    if (next < blocks.length) this.sliceTimer = setTimeout(() => this.scanFrom(blocks, next, names), 0);
    else this.running = false;
  }

  // Every change a rescan makes goes through here. Marking names changes no
  // word of the chapter, and is none of the writer's undo steps. A slice that
  // finds nothing to change commits nothing.
  private write(change: () => void): void {
    this.editor.update(change, { tag: backgroundTags(this.editor, ENTITY_SCAN_TAG), discrete: true });
  }
}

// An entity as the extraction queue hands it over. One that names the
// project it was found in is only used in that project.
interface RecentEntity {
  projectId?: unknown;
}

// One empty list for every read, so the store sees no change.
const noEntities: readonly unknown[] = [];

function recentEntitiesOf(state: object): readonly unknown[] {
  const recent = 'recentEntities' in state ? state.recentEntities : undefined;
  return Array.isArray(recent) ? recent : noEntities;
}

// Marks the names of known world entities in the open chapter.
export default function EntityHighlightPlugin() {
  const [editor] = useLexicalComposerContext();
  const [highlighter] = useState(() => new EntityHighlighter(editor));
  const projectId = useProjectStore((state) => state.activeProject?.id ?? null);
  const chapterId = useProjectStore((state) => state.activeChapterId);
  const recentEntities = useExtractionQueue(recentEntitiesOf);

  useEffect(() => () => highlighter.stop(), [highlighter]);
  useEffect(() => registerMarksAfterUndo(editor, highlighter.names), [editor, highlighter]);

  // Another project's names never mark this project's chapter.
  useEffect(() => {
    highlighter.names.clear();
  }, [highlighter, projectId]);

  useEffect(() => {
    if (projectId === null || chapterId === null) return;
    let current = true;
    invoke('list_world_entities', { projectId })
      .then((records) => {
        // An answer for a project or chapter the writer has left is stale.
        if (current) highlighter.names.replaceWithWorldEntities(records);
      })
      .catch(() => {
        // The names already known stay in use.
      })
      .finally(() => {
        if (current) highlighter.schedule();
      });
    return () => {
      current = false;
    };
  }, [highlighter, projectId, chapterId]);

  // Only a new list of results is entered, not the same one again when the
  // project changes.
  const entered = useRef<readonly unknown[] | null>(null);
  useEffect(() => {
    if (entered.current === recentEntities) return;
    entered.current = recentEntities;
    if (projectId === null || recentEntities.length === 0) return;
    const own = recentEntities.filter((entity) => {
      const tagged = (entity as RecentEntity | null)?.projectId;
      return tagged === undefined || tagged === projectId;
    });
    highlighter.names.addExtracted(own);
    highlighter.schedule();
  }, [highlighter, projectId, recentEntities]);

  return null;
}
