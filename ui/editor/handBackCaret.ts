import type { LexicalEditor } from 'lexical';

// While the editor is read-only (an AI run streaming into it) the editor
// component keeps its selection to itself: the page's caret stays where it
// was, and the engine may drop it from the editor altogether, leaving the
// editor with the focus but without a caret, so that keys such as Ctrl+Z
// still reach it while typing goes nowhere. Once the editor takes input
// again, its own selection is put back into the page together with the
// focus, so the writer types on where the editor's caret stands. A writer
// who has moved to another field in the meantime stays there.
//
// The editable element follows the editor's state a render later; a caret
// put into it before then is lost again, so the hand-back waits for it.
export function handBackCaret(editor: LexicalEditor): void {
  const root = editor.getRootElement();
  if (root === null) return;
  const handBack = () => {
    if (!editor.isEditable() || editor.getRootElement() !== root) return;
    const focused = root.ownerDocument.activeElement;
    if (focused !== null && focused !== root.ownerDocument.body && !root.contains(focused)) return;
    editor.focus();
  };
  if (root.isContentEditable) {
    handBack();
    return;
  }
  const observer = new MutationObserver(() => {
    if (!root.isContentEditable) return;
    observer.disconnect();
    handBack();
  });
  observer.observe(root, { attributes: true, attributeFilter: ['contenteditable'] });
}
