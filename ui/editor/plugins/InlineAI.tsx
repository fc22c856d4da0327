import type { HistoryState } from '@lexical/history';
import { useLexicalComposerContext } from '@lexical/react/LexicalComposerContext';
import { COMMAND_PRIORITY_HIGH, KEY_ESCAPE_COMMAND } from 'lexical';
import { useCallback, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';

import { runGhostWrite, runInlineEdit, type RunHost } from '../aiRuns';
import { captureSelection, type SavedSelection } from '../inlineAssist';
import InlinePromptBox from '../InlinePromptBox';
import { focusOpenChapter } from '../openChapterSync';
import SelectionToolbar from '../SelectionToolbar';
import StopWritingPill from '../StopWritingPill';
import { useGhostWriteStore } from '../useGhostWriteStore';

export type InlineAssistState =
  | { type: 'idle' }
  | { type: 'cmdK'; rect: DOMRect; savedSel: SavedSelection | null }
  | { type: 'selection'; rect: DOMRect; savedSel: SavedSelection }
  | { type: 'streaming'; cancel: () => void };

// How long a selection must stay put before the quick actions show.
export const toolbarDelayMs = 220;

function firstRange(): Range | null {
  const selection = window.getSelection();
  return selection && selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
}

// The AI inside the text: Ctrl/Cmd+K for an instruction, quick actions over a
// selection, and the scenes the Ghost Write panel hands over. Each run is one
// step of the editor's undo history.
export default function InlineAI({ historyState }: { historyState: HistoryState }) {
  const [editor] = useLexicalComposerContext();
  const [state, setStateValue] = useState<InlineAssistState>({ type: 'idle' });
  // The listeners below read the state at the moment an event arrives.
  const stateRef = useRef(state);
  const setState = useCallback((next: InlineAssistState) => {
    stateRef.current = next;
    setStateValue(next);
  }, []);
  const cancelRef = useRef<(() => void) | null>(null);

  // Each run shows the pill from the writer's click until it ends. A run
  // cancelled because its chapter was left, or because another run started,
  // ends without the pill or Escape; only the end of the run the pill stops
  // hides it.
  const host = useCallback((): RunHost => {
    let own: (() => void) | null = null;
    return {
      history: historyState,
      started(cancel) {
        own = cancel;
        cancelRef.current = cancel;
        setState({ type: 'streaming', cancel });
      },
      ended() {
        if (cancelRef.current !== own) return;
        setState({ type: 'idle' });
        cancelRef.current = null;
      },
    };
  }, [historyState, setState]);

  const startInlineEdit = useCallback(
    (instruction: string, savedSel: SavedSelection | null) => {
      setState({ type: 'idle' });
      void runInlineEdit(editor, host(), instruction, savedSel);
    },
    [editor, host, setState],
  );

  // The box had the focus; without it the keys would go nowhere, so the
  // caret goes back into the chapter where it stood.
  const closePromptBox = useCallback(() => {
    setState({ type: 'idle' });
    focusOpenChapter();
  }, [setState]);

  const stop = useCallback(() => {
    if (stateRef.current.type === 'streaming') cancelRef.current?.();
    setState({ type: 'idle' });
  }, [setState]);

  // Ctrl/Cmd+K opens the instruction box at the selection or the caret.
  useEffect(() => {
    function onKeyDown(event: KeyboardEvent) {
      if (stateRef.current.type === 'streaming' && event.key === 'Escape') {
        // The editor is read-only while a run streams and may not have the
        // focus; Escape stops the run wherever it is pressed.
        event.preventDefault();
        stop();
        return;
      }
      if (!(event.ctrlKey || event.metaKey) || event.key !== 'k') return;
      event.preventDefault();
      if (stateRef.current.type === 'streaming') return;
      const savedSel = captureSelection(editor);
      const range = firstRange();
      if (range) setState({ type: 'cmdK', rect: range.getBoundingClientRect(), savedSel });
    }
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [editor, setState, stop]);

  // The quick actions show once a selection in the editor has settled.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    function settle() {
      timer = null;
      const current = stateRef.current.type;
      if (current === 'streaming' || current === 'cmdK') return;
      const selection = window.getSelection();
      if (!selection || selection.isCollapsed || selection.toString().trim() === '') {
        if (current === 'selection') setState({ type: 'idle' });
        return;
      }
      const root = editor.getRootElement();
      const range = selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
      if (!root || !range || !root.contains(range.commonAncestorContainer)) return;
      const savedSel = captureSelection(editor);
      if (savedSel) setState({ type: 'selection', rect: range.getBoundingClientRect(), savedSel });
    }
    function onSelectionChange() {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(settle, toolbarDelayMs);
    }
    document.addEventListener('selectionchange', onSelectionChange);
    return () => {
      document.removeEventListener('selectionchange', onSelectionChange);
      if (timer !== null) clearTimeout(timer);
    };
  }, [editor, setState]);

  // Escape in the editor closes whatever shows and never leaves the editor.
  useEffect(
    () =>
      editor.registerCommand(
        KEY_ESCAPE_COMMAND,
        () => {
          if (stateRef.current.type !== 'idle') stop();
          return true;
        },
        COMMAND_PRIORITY_HIGH,
      ),
    [editor, stop],
  );

  // Outlines from the Ghost Write panel start a scene at once.
  const pendingOutline = useGhostWriteStore((store) => store.pendingOutline);
  useEffect(() => {
    if (pendingOutline === null) return;
    useGhostWriteStore.setState({ pendingOutline: null });
    void runGhostWrite(editor, host(), pendingOutline);
  }, [editor, host, pendingOutline]);

  let overlay = null;
  if (state.type === 'cmdK') {
    overlay = (
      <InlinePromptBox
        rect={state.rect}
        onSubmit={(text) => startInlineEdit(text, state.savedSel)}
        onClose={closePromptBox}
      />
    );
  } else if (state.type === 'selection') {
    overlay = (
      <SelectionToolbar
        rect={state.rect}
        onAction={(instruction) => startInlineEdit(instruction, state.savedSel)}
        onClose={() => setState({ type: 'idle' })}
      />
    );
  } else if (state.type === 'streaming') {
    overlay = <StopWritingPill onStop={stop} />;
  }
  return overlay ? createPortal(overlay, document.body) : null;
}
