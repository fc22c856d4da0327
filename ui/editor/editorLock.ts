import type { LexicalEditor } from 'lexical';

// Several parts of the page may need the editor read-only at the same time
// (a chapter that is still loading or could not be opened, a streaming AI
// run). Each takes a lock; the editor is editable again only when every lock
// has been released, so one part can never make it editable under another.
const locksByEditor = new WeakMap<LexicalEditor, Set<symbol>>();

export function lockEditor(editor: LexicalEditor): () => void {
  let locks = locksByEditor.get(editor);
  if (!locks) {
    locks = new Set();
    locksByEditor.set(editor, locks);
  }
  const lock = Symbol('editor lock');
  locks.add(lock);
  if (locks.size === 1) editor.setEditable(false);

  let released = false;
  return () => {
    if (released) return;
    released = true;
    const held = locksByEditor.get(editor);
    if (!held) return;
    held.delete(lock);
    if (held.size === 0) editor.setEditable(true);
  };
}
