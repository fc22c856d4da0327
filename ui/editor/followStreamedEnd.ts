import type { LexicalEditor, NodeKey } from 'lexical';

// Text an AI run streams into the chapter is written while the editor is
// read-only and without the focus, so the engine does not bring it into view
// as it does the caret when the writer types. The run keeps the end of its
// text in view itself: the line the node `key` ends on is scrolled into the
// editor's view, with one line to spare below it, the way the view follows
// typing. Call it once the update that wrote the text has been committed.
export function followStreamedEnd(editor: LexicalEditor, key: NodeKey): void {
  const element = editor.getElementByKey(key);
  if (element === null) return;
  const lines = element.getClientRects();
  const end = lines.length > 0 ? lines[lines.length - 1] : null;
  const container = editor.getRootElement()?.parentElement ?? null;
  if (end === null || container === null) return;
  const view = container.getBoundingClientRect();
  if (end.bottom > view.bottom) container.scrollTop += end.bottom - view.bottom + end.height;
  else if (end.top < view.top) container.scrollTop -= view.top - end.top;
}
