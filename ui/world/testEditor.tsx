// Test support: one editor plugin mounted in a bare editor, and updates
// made the way the writer and the program's own plugins make them.

import { LexicalComposer } from '@lexical/react/LexicalComposer';
import { useLexicalComposerContext } from '@lexical/react/LexicalComposerContext';
import { render } from '@testing-library/react';
import { $createParagraphNode, $createTextNode, $getRoot, $setSelection, type LexicalEditor } from 'lexical';
import { useEffect, type ReactElement } from 'react';

import { editorConfig } from '../editor/editorConfig';

export function mountPlugin(plugin: ReactElement) {
  let editor: LexicalEditor | null = null;
  function Capture() {
    const [composerEditor] = useLexicalComposerContext();
    useEffect(() => {
      editor = composerEditor;
    }, [composerEditor]);
    return null;
  }
  const config = { ...editorConfig, onError: (error: Error) => { throw error; } };
  const view = render(
    <LexicalComposer initialConfig={config}>
      <Capture />
      {plugin}
    </LexicalComposer>,
  );
  editor!.setRootElement(document.createElement('div'));
  return { editor: editor!, unmount: view.unmount };
}

export interface EditOptions {
  tag?: string;
  // Where the caret goes: the end of the paragraph with this index; no
  // selection at all when left out.
  caretInParagraph?: number;
}

// Replaces the document with one paragraph per text.
export function setParagraphs(editor: LexicalEditor, paragraphs: string[], { tag, caretInParagraph }: EditOptions = {}) {
  editor.update(
    () => {
      const root = $getRoot();
      root.clear();
      const nodes = paragraphs.map((text) => {
        const paragraph = $createParagraphNode();
        if (text !== '') paragraph.append($createTextNode(text));
        root.append(paragraph);
        return paragraph;
      });
      // Without a caret, as after a load into an editor that has no focus.
      if (caretInParagraph !== undefined) nodes[caretInParagraph].selectEnd();
      else $setSelection(null);
    },
    { discrete: true, tag },
  );
}
