import { useLexicalComposerContext } from '@lexical/react/LexicalComposerContext';
import type { LexicalEditor } from 'lexical';
import { useEffect } from 'react';

import { provideEditorFocus } from '../editorFocus';

function focusChapter(editor: LexicalEditor): void {
  editor.focus(() => {
    // Placing the selection inside the text moves the focus there in some
    // engines but not in all of them.
    const root = editor.getRootElement();
    if (root !== null && !root.contains(document.activeElement)) root.focus({ preventScroll: true });
  });
}

// Offers the editor's focus to the views around it (see editorFocus.ts).
export default function EditorFocusPlugin() {
  const [editor] = useLexicalComposerContext();
  useEffect(() => provideEditorFocus(() => focusChapter(editor)), [editor]);
  return null;
}
