import { useLexicalComposerContext } from '@lexical/react/LexicalComposerContext';
import { $getNodeByKey, $getRoot, type LexicalEditor, type NodeKey } from 'lexical';
import { useEffect, useRef, useState } from 'react';

import { invoke } from '../../shell/bridge';
import { useProjectStore } from '../../shell/useProjectStore';
import { useExtractionQueue } from '../../world/useExtractionQueue';
import { backgroundTags } from '../backgroundUpdate';
import { $rescanBlockWhereChanged, NameMap, type NameEntry } from '../entityScan';
import { registerMarksAfterUndo } from '../marksAfterUndo';
import { isStreaming } from '../streamingRuns';
import { ENTITY_SCAN_TAG } from '../updateTags';

// Quiet time after a chapter load or new extraction results before the
// chapter is scanned for names.
export const rescanDelayMs = 600;

// A rescan of a long chapter with hundreds of names, made in one update,
// holds the page for longer than a key may wait. It goes through the chapter
// in slices instead, each one update that looks at whole blocks until it has
// looked at this many marks and runs of text. The work is cut by amount, not
// by time: a busy machine takes longer over each slice, but makes no more of
// them, and the engine's work after each update comes only that many times.
export const rescanSliceNodes = 600;

// The rescan gives way to the writer: while keys or other input come to the
// chapter it makes no update, and it goes on once none has come for this
// long. A key then never waits behind a slice and the engine's work on it,
// but for a key that comes while a slice is under way. (Keys for the chat box
// or another box do not hold it back: the long page they would wait for is
// not the one they change, and the rescan's slices are short.)
export const rescanYieldMs = 400;

// What a rescan under way has still to do: the blocks of the chapter, in
// order, with the names it marks.
interface RescanWork {
  names: Array<[string, NameEntry]>;
  blocks: NodeKey[];
  next: number;
}

// The events by which the writer's input reaches the chapter: keys, and what
// comes without a key of its own. Text typed, dictated, replaced by the
// spelling checker or put in by an input method comes as `beforeinput` and
// `input` (an input method also with its composition events, the last of
// them after its text). A paste, a cut or a drop by the mouse or the menu
// comes as its own event: the editor handles a paste and a cut itself and
// cancels them, so the engine sends no `beforeinput` for them.
const writerInputEvents = [
  'keydown',
  'beforeinput',
  'input',
  'compositionstart',
  'compositionupdate',
  'compositionend',
  'paste',
  'cut',
  'drop',
] as const;

// Keeps the names of one editor and scans its chapter for them.
export class EntityHighlighter {
  readonly names = new NameMap();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private sliceTimer: ReturnType<typeof setTimeout> | null = null;
  private work: RescanWork | null = null;
  private lastInput = -Infinity;
  private readonly noteInput = () => {
    this.lastInput = performance.now();
  };

  constructor(
    private readonly editor: LexicalEditor,
    private readonly sliceNodes = rescanSliceNodes,
  ) {}

  // Watches the chapter for the writer's input, until the answered function
  // is called.
  watchWriter(): () => void {
    return this.editor.registerRootListener((root) => {
      if (root === null) return;
      for (const type of writerInputEvents) root.addEventListener(type, this.noteInput, { capture: true, passive: true });
      return () => {
        for (const type of writerInputEvents) root.removeEventListener(type, this.noteInput, { capture: true });
      };
    });
  }

  schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.rescan(), rescanDelayMs);
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    if (this.sliceTimer !== null) clearTimeout(this.sliceTimer);
    this.timer = null;
    this.sliceTimer = null;
    this.work = null;
  }

  rescan(): void {
    this.timer = null;
    if (this.names.size === 0) return;
    // Splitting the text node an AI run streams into would repeat or lose
    // its text; the scan waits until the run is over.
    if (isStreaming(this.editor)) {
      this.schedule();
      return;
    }
    const names = this.names.scanOrder();
    const blocks = this.editor.getEditorState().read(() => $getRoot().getChildrenKeys());
    // A rescan asked for while one is under way starts it over with the new
    // names, in its next slice: the blocks it has been through get them too,
    // and none is gone through twice with the same names. One chain of slices
    // goes through the chapter at a time: while a slice waits to be made
    // (even one that will find nothing left to do), the request is left to it.
    this.work = blocks.length === 0 ? null : { names, blocks, next: 0 };
    if (this.sliceTimer === null) this.slice();
  }

  // Scans the next slice of blocks now, or waits while it may not. Each block
  // is scanned once, as it is when its slice comes: what the writer typed
  // meanwhile is in it, and a block removed meanwhile is passed over. A chain
  // of slices is under way exactly while the timer of its next slice is set.
  private slice(): void {
    this.sliceTimer = null;
    const work = this.work;
    if (work === null) return;
    // A run that started since the last slice, or keys still being composed,
    // must not have their text split under them: the rest waits.
    if (isStreaming(this.editor) || this.editor.isComposing()) {
      this.sliceLater(rescanDelayMs);
      return;
    }
    const quiet = performance.now() - this.lastInput;
    if (quiet < rescanYieldMs) {
      this.sliceLater(rescanYieldMs - quiet);
      return;
    }
    this.write(() => {
      let looked = 0;
      do {
        const block = $getNodeByKey(work.blocks[work.next]);
        work.next += 1;
        if (block !== null && block.isAttached()) looked += $rescanBlockWhereChanged(block, work.names);
      } while (work.next < work.blocks.length && looked < this.sliceNodes);
    });
    if (work.next < work.blocks.length) this.sliceLater(0);
    else this.work = null;
  }

  private sliceLater(ms: number): void {
    this.sliceTimer = setTimeout(() => this.slice(), ms);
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

  useEffect(() => {
    const stopWatching = highlighter.watchWriter();
    return () => {
      stopWatching();
      highlighter.stop();
    };
  }, [highlighter]);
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
