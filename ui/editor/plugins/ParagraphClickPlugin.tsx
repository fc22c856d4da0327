import { useLexicalComposerContext } from '@lexical/react/LexicalComposerContext';
import {
  $getNearestNodeFromDOMNode,
  $isElementNode,
  $isRootOrShadowRoot,
  CLICK_COMMAND,
  COMMAND_PRIORITY_LOW,
  type LexicalEditor,
} from 'lexical';
import { useEffect } from 'react';

// A triple-click selects the whole paragraph it lands in. The engine's own
// paragraph selection stops at anything in the paragraph that is not editable
// text, such as a marked name, so a rewrite of the triple-clicked paragraph
// would take only the stretch on one side of the name. The engine is kept
// from selecting at the third press, and the editor selects the paragraph
// itself once the third click is over.
export function registerParagraphTripleClick(editor: LexicalEditor): () => void {
  const removeClick = editor.registerCommand(
    CLICK_COMMAND,
    (event) => {
      if (event.detail < 3 || !(event.target instanceof Node)) return false;
      const node = $getNearestNodeFromDOMNode(event.target);
      if (node === null || $isRootOrShadowRoot(node)) return false;
      const block = node.getTopLevelElement();
      if (!$isElementNode(block)) return false;
      block.select(0, block.getChildrenSize());
      // Other click handlers still run.
      return false;
    },
    COMMAND_PRIORITY_LOW,
  );
  const removePress = editor.registerRootListener((root) => {
    if (root === null) return;
    root.addEventListener('mousedown', keepEngineFromParagraph);
    return () => root.removeEventListener('mousedown', keepEngineFromParagraph);
  });
  return () => {
    removeClick();
    removePress();
  };
}

// The engine's part selection would otherwise reach the editor as a change
// of its own selection between the third press and the click.
function keepEngineFromParagraph(event: MouseEvent): void {
  if (event.detail >= 3) event.preventDefault();
}

export default function ParagraphClickPlugin() {
  const [editor] = useLexicalComposerContext();
  useEffect(() => registerParagraphTripleClick(editor), [editor]);
  return null;
}
