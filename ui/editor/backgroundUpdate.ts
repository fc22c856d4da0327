import { SKIP_DOM_SELECTION_TAG, type EditorState, type LexicalEditor } from 'lexical';

import { lockEditor } from './editorLock';
import { BACKGROUND_TAG } from './updateTags';

// Updates the writer did not make (marking names, showing or removing an
// autocomplete suggestion, a run's restore, a reload of the open chapter)
// leave the page's focus and selection where they are.
//
// After an update the editor puts its own selection into the page, and an
// engine that has a selection placed inside editable text gives that text the
// focus: keys the writer meant for the chat box or the instruction box would
// land in the chapter from then on. So while the editor does not have the
// focus, such an update keeps the editor's selection to itself; the writer's
// next click in the chapter, or the editor taking the focus back (which puts
// its selection into the page then), brings the caret back where the editor
// has it. While the editor has the focus its selection goes into the page as
// after any update, since the update may have replaced the text under the
// caret.
//
// Every such update goes through here, at the moment it is made. Each one is
// tagged as such, which keeps it out of the writer's undo steps
// (writerHistory.ts).

// The tags of an update the writer did not make.
export function backgroundTags(editor: LexicalEditor, ...tags: string[]): string[] {
  return editorHasFocus(editor) ? [...tags, BACKGROUND_TAG] : [...tags, BACKGROUND_TAG, SKIP_DOM_SELECTION_TAG];
}

// Puts a whole editor state in place (a restore, a load) as an update the
// writer did not make. Such a change takes a single tag, so the editor is
// instead held read-only while the state goes in: it commits at once, and a
// read-only editor never puts its selection into the page.
export function setStateInBackground(editor: LexicalEditor, state: EditorState, tag: string): void {
  const release = editorHasFocus(editor) ? null : lockEditor(editor);
  try {
    editor.setEditorState(state, { tag });
  } finally {
    release?.();
  }
}

function editorHasFocus(editor: LexicalEditor): boolean {
  const root = editor.getRootElement();
  if (root === null) return false;
  const focused = root.ownerDocument.activeElement;
  return focused !== null && root.contains(focused);
}
