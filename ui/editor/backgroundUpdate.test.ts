import {
  $createParagraphNode,
  $createTextNode,
  $getRoot,
  $getSelection,
  $isRangeSelection,
  createEditor,
  type ElementNode,
  type LexicalEditor,
} from 'lexical';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { backgroundTags, setStateInBackground } from './backgroundUpdate';

// A chapter on the page beside the chat box, its caret after "She ran".
function chapterBesideChatBox() {
  const root = document.createElement('div');
  root.contentEditable = 'true';
  // The test's document takes the focus only into elements it counts as focusable.
  root.tabIndex = -1;
  const chatBox = document.createElement('textarea');
  document.body.append(root, chatBox);
  const editor = createEditor({ onError: (error) => { throw error; } });
  editor.setRootElement(root);
  editor.update(
    () => {
      const text = $createTextNode('She ran home.');
      $getRoot().append($createParagraphNode().append(text));
      text.select(7, 7);
    },
    { discrete: true },
  );
  return { editor, root, chatBox };
}

function appendWord(editor: LexicalEditor, tags: string[]) {
  editor.update(
    () => $getRoot().getFirstChildOrThrow<ElementNode>().append($createTextNode(' Later.')),
    { tag: tags, discrete: true },
  );
}

// The text before the editor's own caret.
function beforeEditorCaret(editor: LexicalEditor): string | null {
  return editor.getEditorState().read(() => {
    const selection = $getSelection();
    if (!$isRangeSelection(selection)) return null;
    return selection.anchor.getNode().getTextContent().slice(0, selection.anchor.offset);
  });
}

describe('updates the writer did not make', () => {
  let chapter: ReturnType<typeof chapterBesideChatBox>;

  beforeEach(() => {
    // The editor brings a caret it puts into the page into view; the test's
    // document lays nothing out.
    Range.prototype.getBoundingClientRect = () => new DOMRect();
    chapter = chapterBesideChatBox();
  });

  afterEach(() => {
    chapter.editor.setRootElement(null);
    document.body.replaceChildren();
    delete (Range.prototype as Partial<Range>).getBoundingClientRect;
  });

  // Each change is made ready while the chapter has the focus, then made once the chat box has it.
  it.each([
    [
      'an update of the content',
      (editor: LexicalEditor) => () => appendWord(editor, backgroundTags(editor, 'entity-scan')),
    ],
    [
      'a whole state put back',
      (editor: LexicalEditor) => {
        const earlier = editor.getEditorState();
        appendWord(editor, []);
        return () => setStateInBackground(editor, earlier, 'historic');
      },
    ],
  ])('%s leaves the focus and the selection in the chat box and keeps the editor its caret', (_name, prepare) => {
    const { editor, root, chatBox } = chapter;
    root.focus();
    const change = prepare(editor);
    chatBox.focus();
    getSelection()!.collapse(document.body, 0);

    change();

    expect(document.activeElement).toBe(chatBox);
    expect(getSelection()!.anchorNode).toBe(document.body);
    expect(beforeEditorCaret(editor)).toBe('She ran');
    expect(editor.isEditable()).toBe(true);
  });

  it('an update of the content while the chapter has the focus puts its caret into the page', () => {
    const { editor, root } = chapter;
    root.focus();
    getSelection()!.removeAllRanges();

    appendWord(editor, backgroundTags(editor, 'entity-scan'));

    expect(document.activeElement).toBe(root);
    const { anchorNode, anchorOffset } = getSelection()!;
    expect(root.contains(anchorNode)).toBe(true);
    expect(anchorNode?.textContent?.slice(0, anchorOffset)).toBe('She ran');
  });
});
