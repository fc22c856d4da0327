import { useLexicalComposerContext } from '@lexical/react/LexicalComposerContext';
import { HISTORY_MERGE_TAG, type LexicalEditor } from 'lexical';
import { useEffect, useRef, useState } from 'react';

import { invoke } from '../../shell/bridge';
import { useProjectStore } from '../../shell/useProjectStore';
import { useExtractionQueue } from '../../world/useExtractionQueue';
import { backgroundTags } from '../backgroundUpdate';
import { $rescanEntities, NameMap } from '../entityScan';
import { isStreaming } from '../streamingRuns';
import { ENTITY_SCAN_TAG } from '../updateTags';

// Quiet time after a chapter load or new extraction results before the
// chapter is scanned for names.
export const rescanDelayMs = 600;

// Keeps the names of one editor and scans its chapter for them.
export class EntityHighlighter {
  readonly names = new NameMap();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running = false;

  constructor(private readonly editor: LexicalEditor) {}

  schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.rescan(), rescanDelayMs);
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  rescan(): void {
    this.timer = null;
    if (this.running || this.names.size === 0) return;
    // Splitting the text node an AI run streams into would repeat or lose
    // its text; the scan waits until the run is over.
    if (isStreaming(this.editor)) {
      this.schedule();
      return;
    }
    const names = this.names.scanOrder();
    this.running = true;
    try {
      // Marking names changes no word of the chapter: it joins the undo step
      // the chapter is at, rather than being a step that undo would spend a
      // key press on without any visible change.
      this.editor.update(() => $rescanEntities(names), { tag: backgroundTags(this.editor, ENTITY_SCAN_TAG, HISTORY_MERGE_TAG), discrete: true });
    } finally {
      this.running = false;
    }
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
