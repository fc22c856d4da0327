// After an undo or a redo the names in the chapter are marked as the name
// map marks them now.
//
// Undo takes a step back to the state the chapter had when the step began,
// marks included; the rescans since then may have marked the names anew (a
// name found, a description changed), and those marks would go back with
// the text. So right after a move through the history, before the page is
// drawn, the paragraphs the move changed are rescanned; the others are as the
// rescans left them. The rescan is an update the writer did not make, so it
// goes into the state the history is at and adds no step (writerHistory.ts).

import { $getRoot, HISTORIC_TAG, type EditorState, type LexicalEditor, type LexicalNode } from 'lexical';

import { backgroundTags } from './backgroundUpdate';
import { $rescanBlockWhereChanged, type NameMap } from './entityScan';
import { BACKGROUND_TAG, ENTITY_SCAN_TAG } from './updateTags';

export function registerMarksAfterUndo(editor: LexicalEditor, names: NameMap): () => void {
  return editor.registerUpdateListener(({ editorState, prevEditorState, tags }) => {
    // Suggestions shown or removed are tagged as moves through the history
    // too, but are made by the program and change no paragraph's text.
    if (!tags.has(HISTORIC_TAG) || tags.has(BACKGROUND_TAG) || names.size === 0) return;
    const changed = changedBlocks(prevEditorState, editorState);
    if (changed.length === 0) return;
    const order = names.scanOrder();
    editor.update(
      () => {
        for (const block of changed) {
          const latest = block.getLatest();
          if (latest.isAttached()) $rescanBlockWhereChanged(latest, order);
        }
      },
      { tag: backgroundTags(editor, ENTITY_SCAN_TAG), discrete: true },
    );
  });
}

// The top-level blocks of `after` that are not the same as in `before`. A
// state shares every node that did not change with the state it was made
// from, so the blocks no change reached are the very same objects.
function changedBlocks(before: EditorState, after: EditorState): LexicalNode[] {
  const earlier = new Set(before.read(() => $getRoot().getChildren()));
  return after.read(() => $getRoot().getChildren()).filter((block) => !earlier.has(block));
}
