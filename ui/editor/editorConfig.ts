import type { InitialConfigType } from '@lexical/react/LexicalComposer';
import type { EditorThemeClasses } from 'lexical';

import { EntityNode } from './nodes/EntityNode';
import { GhostNode } from './nodes/GhostNode';

// Class names of the editor's elements; editorTheme.css gives them their look.
export const editorTheme: EditorThemeClasses = {
  root: 'zen-editor-root',
  paragraph: 'zen-paragraph',
  text: {
    bold: 'zen-bold',
    italic: 'zen-italic',
    underline: 'zen-underline',
    strikethrough: 'zen-strikethrough',
    code: 'zen-code',
  },
};

// The editor reports its own faults here. Editing goes on, so the writer
// keeps working; the console keeps the trace.
export function reportEditorError(error: Error): void {
  console.error('[Lexical]', error);
}

// Built once. Content copied inside the editor is marked with the namespace,
// so pasting it back keeps its nodes; no block kinds beyond paragraphs are
// registered, so a chapter never holds headings, lists or quotes.
export const editorConfig: InitialConfigType = {
  namespace: 'PenmarZen',
  nodes: [GhostNode, EntityNode],
  theme: editorTheme,
  onError: reportEditorError,
};
