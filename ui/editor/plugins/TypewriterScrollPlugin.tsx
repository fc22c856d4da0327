import { useLexicalComposerContext } from '@lexical/react/LexicalComposerContext';
import { COMMAND_PRIORITY_LOW, SELECTION_CHANGE_COMMAND } from 'lexical';
import { useEffect } from 'react';

// Where the container should scroll so the caret's line sits at the middle of
// its view, or null when there is no line to centre on (no selection, or a
// caret in an empty paragraph, whose rectangle has no height).
export function typewriterTarget(container: HTMLElement, caret: DOMRect): number | null {
  if (caret.height === 0) return null;
  const view = container.getBoundingClientRect();
  return container.scrollTop + (caret.top - view.top) - container.clientHeight / 2 + caret.height / 2;
}

// While active (sprint mode), keeps the line with the caret at the vertical
// middle of the editor's scrolling container.
export default function TypewriterScrollPlugin({ active }: { active: boolean }) {
  const [editor] = useLexicalComposerContext();

  useEffect(() => {
    if (!active) return;
    return editor.registerCommand(
      SELECTION_CHANGE_COMMAND,
      () => {
        const selection = window.getSelection();
        const container = editor.getRootElement()?.parentElement;
        if (!selection || selection.rangeCount === 0 || !container) return false;
        const target = typewriterTarget(container, selection.getRangeAt(0).getBoundingClientRect());
        if (target !== null) container.scrollTo({ top: target, behavior: 'smooth' });
        // Never handled here, so other selection handlers still run.
        return false;
      },
      COMMAND_PRIORITY_LOW,
    );
  }, [editor, active]);

  return null;
}
