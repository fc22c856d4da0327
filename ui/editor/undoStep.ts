// Text the program writes into the chapter on the writer's behalf (an inline
// answer, a ghost-written scene, an accepted suggestion) is one action of the
// writer's, so it is one undo step, whatever number of updates it arrives in.
//
// The undo history merges changes only when they look like one run of
// typing; streamed pieces do not, so each would be a step of its own. A step
// therefore tells the history what its updates are: the first one opens a new
// undo entry ("history-push"), every later one joins it ("history-merge").
// Undo then restores the state from before the step, selection included, and
// redo brings the whole text back.

import type { HistoryState } from '@lexical/history';
import {
  CAN_REDO_COMMAND,
  CAN_UNDO_COMMAND,
  HISTORIC_TAG,
  HISTORY_MERGE_TAG,
  HISTORY_PUSH_TAG,
  type LexicalEditor,
} from 'lexical';

import { setStateInBackground } from './backgroundUpdate';

export interface UndoStepWrite {
  // Further tags of the update, for the listeners that tell changes apart.
  tag?: string;
  discrete?: true;
  // Runs once the update has been committed to the page.
  onUpdate?: () => void;
}

export interface UndoStep {
  // Runs `change` in one editor update of this step. The first write opens
  // the step, so it must change the document; a writer whose first write
  // finds nothing to change writes nothing further.
  write(change: () => void, options?: UndoStepWrite): void;
  // Puts the document and its undo history back as they were before the
  // step, as if it had never been written (a cancelled or failed run).
  takeBack(): void;
}

export function startUndoStep(editor: LexicalEditor, history: HistoryState): UndoStep {
  const before = editor.getEditorState();
  const historyBefore = {
    current: history.current,
    undoStack: history.undoStack.slice(),
    redoStack: history.redoStack.slice(),
  };
  let opened = false;

  return {
    write(change, { tag, discrete, onUpdate } = {}) {
      const historyTag = opened ? HISTORY_MERGE_TAG : HISTORY_PUSH_TAG;
      opened = true;
      editor.update(change, { tag: tag === undefined ? historyTag : [historyTag, tag], discrete, onUpdate });
    },
    takeBack() {
      history.current = historyBefore.current;
      history.undoStack = historyBefore.undoStack;
      history.redoStack = historyBefore.redoStack;
      editor.dispatchCommand(CAN_UNDO_COMMAND, history.undoStack.length > 0);
      editor.dispatchCommand(CAN_REDO_COMMAND, history.redoStack.length > 0);
      // Marked as a move through the history, which the history then leaves
      // alone, and after which no autocomplete suggestion stays on display.
      setStateInBackground(editor, before, HISTORIC_TAG);
    },
  };
}
