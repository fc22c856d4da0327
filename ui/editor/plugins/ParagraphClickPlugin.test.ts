import {
  $createParagraphNode,
  $createTextNode,
  $getRoot,
  $getSelection,
  $isRangeSelection,
  createEditor,
  type LexicalEditor,
} from 'lexical';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { createEntityNode, EntityNode } from '../nodes/EntityNode';
import { registerParagraphTripleClick } from './ParagraphClickPlugin';

const named = 'At dawn Mara rowed out.';

describe('a triple-click in the chapter', () => {
  let editor: LexicalEditor;
  let root: HTMLElement;
  let stop: () => void;

  beforeEach(() => {
    // The editor brings a caret it puts into the page into view; the test's
    // document lays nothing out.
    Range.prototype.getBoundingClientRect = () => new DOMRect();
    root = document.createElement('div');
    root.contentEditable = 'true';
    document.body.append(root);
    editor = createEditor({ nodes: [EntityNode], onError: (error) => { throw error; } });
    editor.setRootElement(root);
    stop = registerParagraphTripleClick(editor);
    editor.update(
      () => {
        const first = $createTextNode('The tide came in.');
        $getRoot().append(
          $createParagraphNode().append(first),
          $createParagraphNode().append($createTextNode('At dawn '), createEntityNode('Mara', 'character'), $createTextNode(' rowed out.')),
          $createParagraphNode().append($createTextNode('Gulls followed.')),
        );
        first.select(4, 4);
      },
      { discrete: true },
    );
  });

  afterEach(() => {
    stop();
    editor.setRootElement(null);
    document.body.replaceChildren();
    delete (Range.prototype as Partial<Range>).getBoundingClientRect;
  });

  function selected(): string | null {
    return editor.getEditorState().read(() => {
      const selection = $getSelection();
      return $isRangeSelection(selection) ? selection.getTextContent() : null;
    });
  }

  // A click on the second paragraph's child at `index` (text, the name,
  // text); what it selects is committed once the click has been handled.
  async function click(index: number, clicks: number) {
    const target = root.querySelectorAll('p')[1].children[index];
    target.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, detail: clicks }));
    await new Promise((resolve) => setTimeout(resolve, 0));
  }

  it.each([
    ['the text before the name', 0],
    ['the name', 1],
    ['the text after it', 2],
  ])('on %s selects the whole paragraph', async (_where, index) => {
    await click(index, 3);
    expect(selected()).toBe(named);
  });

  it('leaves a single or double click to the engine', async () => {
    await click(0, 1);
    await click(0, 2);
    expect(selected()).toBe('');
  });
});
