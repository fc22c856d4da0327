// The program marks its own kinds of editor change with these tags, so each
// listener can tell them from the writer's typing.

// The content replaced by a loaded chapter, or cleared for an empty one.
export const LOAD_TAG = 'penmar-load';
// An autocomplete suggestion inserted or removed.
export const GHOST_TAG = 'penmar-ghost';
// An autocomplete suggestion accepted into the text.
export const GHOST_ACCEPT_TAG = 'penmar-ghost-accept';
// A rescan of the entity names in the chapter.
export const ENTITY_SCAN_TAG = 'entity-scan';
// Any update the writer did not make (see backgroundUpdate.ts): the undo
// history keeps it out of the writer's steps (see writerHistory.ts).
export const BACKGROUND_TAG = 'penmar-background';

export type UpdateListenerName = 'autosave' | 'bibleSync' | 'extraction' | 'autocomplete';

// Tags whose updates a listener leaves alone entirely.
const ignoredTags: Record<UpdateListenerName, readonly string[]> = {
  autosave: [LOAD_TAG, GHOST_TAG],
  bibleSync: [ENTITY_SCAN_TAG, GHOST_TAG],
  extraction: [ENTITY_SCAN_TAG, GHOST_TAG],
  autocomplete: [GHOST_TAG, GHOST_ACCEPT_TAG],
};

export interface UpdateFacts {
  dirtyElements: { size: number };
  dirtyLeaves: { size: number };
  tags: ReadonlySet<string>;
}

// An update changed the document when it touched at least one node; one that
// only moved the selection did not.
export function isDirtyUpdate(update: UpdateFacts): boolean {
  return update.dirtyElements.size > 0 || update.dirtyLeaves.size > 0;
}

// What an update means to one listener:
//   'ignored'   the listener does nothing at all;
//   'selection' the document did not change (only autocomplete reacts, by
//               removing a suggestion on display);
//   'counted'   the listener restarts its timer.
export type UpdateVerdict = 'ignored' | 'selection' | 'counted';

export function classifyUpdate(listener: UpdateListenerName, update: UpdateFacts): UpdateVerdict {
  if (ignoredTags[listener].some((tag) => update.tags.has(tag))) return 'ignored';
  if (!isDirtyUpdate(update)) return listener === 'autocomplete' ? 'selection' : 'ignored';
  return 'counted';
}
