// The typing benchmark's peer page: a bare Lexical rich-text editor, with none of the program's
// nodes, plugins or React, shown in the bare WebKitGTK window. It opens the same chapter document as
// the program, with each marked name as a plain text span of its own (underlined as the program
// underlines names, so the editor keeps it apart from the text around it).

import { registerRichText } from '@lexical/rich-text';
import { createEditor } from 'lexical';

interface SerializedNode {
  type: string;
  text?: string;
  children?: SerializedNode[];
  [key: string]: unknown;
}

const nameStyle = 'border-bottom: 1px dotted rgba(180,120,40,0.5); cursor: help';

function withNamesAsSpans(node: SerializedNode): SerializedNode {
  if (node.type === 'entity')
    return { detail: 0, format: 0, mode: 'normal', style: nameStyle, text: node.text, type: 'text', version: 1 };
  return node.children ? { ...node, children: node.children.map(withNamesAsSpans) } : node;
}

// Opens `documentText` (a chapter document as the program stores it) in an editor on `root`.
export function open(root: HTMLElement, documentText: string): void {
  const editor = createEditor({ namespace: 'Bare', onError: (error) => { throw error; } });
  editor.setRootElement(root);
  registerRichText(editor);
  const document = JSON.parse(documentText) as { root: SerializedNode };
  editor.setEditorState(editor.parseEditorState(JSON.stringify({ root: withNamesAsSpans(document.root) })));
}
