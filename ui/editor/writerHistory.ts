// The chapter's undo history holds the writer's own steps and nothing else.
//
// The editor's history decides at every update whether it opens a new undo
// step or joins the one the writer is in: changes of the same kind within
// the merge delay join, anything else opens a step. It remembers the kind
// and the time of the last update it saw, so an update the program makes
// between two of the writer's keys (a slice of the name rescan, a
// suggestion shown or removed) would end the writer's step there, whatever
// tag it carried: as a step of its own, as part of the step before, or as a
// move through the history, each resets that memory.
//
// So the history never sees such updates. Each one goes straight into the
// history's current entry, the state that the writer's next step will be
// taken back to, and the history passes over an update whose state is
// already its current one. Its memory of the writer's last change stays as
// it was, and the step the writer is in goes on or ends exactly as it would
// without the program's update. Undo takes a step back to a state that holds
// the program's changes made until the step began; what the program changed
// since is made again after the undo by whoever made it (marksAfterUndo.ts
// for the marked names).

import { registerHistory, type HistoryState } from '@lexical/history';
import type { LexicalEditor } from 'lexical';

import { BACKGROUND_TAG } from './updateTags';

export function registerWriterHistory(editor: LexicalEditor, history: HistoryState, delay: number): () => void {
  // Registered before the history's own listener, so it runs first on every
  // update.
  const removeCarry = editor.registerUpdateListener(({ editorState, tags }) => {
    if (tags.has(BACKGROUND_TAG)) history.current = { editor, editorState };
  });
  const removeHistory = registerHistory(editor, history, delay);
  return () => {
    removeHistory();
    removeCarry();
  };
}
