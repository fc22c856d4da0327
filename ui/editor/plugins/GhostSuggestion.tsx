import type { HistoryState } from '@lexical/history';
import { useLexicalComposerContext } from '@lexical/react/LexicalComposerContext';
import {
  $createTextNode,
  $getNodeByKey,
  $getRoot,
  $getSelection,
  $isRangeSelection,
  $isTextNode,
  $nodesOfType,
  COMMAND_PRIORITY_HIGH,
  HISTORIC_TAG,
  KEY_TAB_COMMAND,
  type LexicalEditor,
  type NodeKey,
  type UpdateListenerPayload,
} from 'lexical';
import { useEffect } from 'react';

import { callAiProxy, readAiReply } from '../../assistant/aiClient';
import { backgroundTags } from '../backgroundUpdate';
import { createGhostNode, GhostNode, isGhostNode } from '../nodes/GhostNode';
import { startUndoStep } from '../undoStep';
import { classifyUpdate, GHOST_ACCEPT_TAG, GHOST_TAG, LOAD_TAG } from '../updateTags';
import { hasVisibleText } from '../visibleText';

// Quiet time after the last change before a suggestion is asked for.
export const idleDelayMs = 2000;
// A chapter shorter than this gives the AI too little to continue.
export const minimumPieces = 10;
// How much of the chapter's end the AI sees.
export const contextPieces = 300;

export const autocompletePrompt = [
  "You are an inline writing assistant embedded in a novelist's writing app.",
  'Continue the text with a natural, seamless completion.',
  'Output ONLY the continuation — 1 to 3 sentences, under 60 words.',
  "Match the author's exact style, tense, point of view, and voice precisely.",
  'Do not repeat anything already written. No markdown, no preamble, no commentary.',
].join('\n');

// Where the search for the last pieces of the text starts: enough for them
// in ordinary prose.
const tailCharacters = 4096;

// The context sent for a suggestion: the last 300 pieces of the editor text
// joined by single spaces, or null when the text has fewer than 10 pieces.
// The pieces are those between runs of white space, the empty ones at either
// end included, so nine words and a trailing space make ten.
//
// Only the end of the text is split: a stretch long enough to hold more than
// those 300 pieces, whose first piece may be cut short and is left out, so a
// long chapter costs no more than a short one.
export function autocompleteContext(editorText: string): string | null {
  for (let length = tailCharacters; length < editorText.length; length *= 2) {
    const pieces = editorText.slice(-length).split(/\s+/);
    if (pieces.length > contextPieces) return pieces.slice(-contextPieces).join(' ');
  }
  const pieces = editorText.split(/\s+/);
  if (pieces.length < minimumPieces) return null;
  return pieces.slice(-contextPieces).join(' ');
}

// Whether the caret stands where a suggestion can show: a collapsed range
// selection at the very end of a text node that is followed by nothing or by
// a suggestion. Must run inside a read or an update.
function $caretAtEndOfText(allowGhostAfter: boolean): NodeKey | null {
  const selection = $getSelection();
  if (!$isRangeSelection(selection) || !selection.isCollapsed()) return null;
  const anchor = selection.anchor.getNode();
  if (!$isTextNode(anchor) || selection.anchor.offset !== anchor.getTextContentSize()) return null;
  const next = anchor.getNextSibling();
  if (next !== null && !(allowGhostAfter && isGhostNode(next))) return null;
  return anchor.getKey();
}

// Shows and accepts the autocomplete suggestions of one editor. Showing and
// removing a suggestion are updates the writer did not make, so the undo
// history never records them: undo and redo step over suggestions as if none
// had been shown. An accepted suggestion is one undo step of its own.
export function registerGhostSuggestion(editor: LexicalEditor, history: HistoryState): () => void {
  let shownKey: NodeKey | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let inFlight = false;
  // Counts the chapter loads into the editor. An answer belongs to the
  // chapter its request was made from: once another chapter or project has
  // been opened since (or the same chapter read again), the caret the answer
  // would be shown at stands in other text, and Tab would put the old
  // chapter's continuation there.
  let loads = 0;

  function removeShown(sweepAll: boolean): void {
    const key = shownKey;
    shownKey = null;
    if (key === null && !sweepAll) return;
    editor.update(
      () => {
        if (key !== null) $getNodeByKey(key)?.remove();
        // Undo and redo bring back states that were recorded while a
        // suggestion was on display; nothing else may bring one back.
        if (sweepAll) for (const ghost of $nodesOfType(GhostNode)) ghost.remove();
      },
      { tag: backgroundTags(editor, GHOST_TAG, HISTORIC_TAG) },
    );
  }

  async function suggest(): Promise<void> {
    if (inFlight || !editor.isEditable()) return;
    const context = editor.getEditorState().read(() =>
      $caretAtEndOfText(true) === null ? null : autocompleteContext($getRoot().getTextContent()),
    );
    if (context === null) return;

    const askedAtLoad = loads;
    inFlight = true;
    try {
      const response = await callAiProxy({
        messages: [
          { role: 'system', content: autocompletePrompt },
          { role: 'user', content: context },
        ],
        stream: false,
        task: 'chat',
      });
      const answer = (await readAiReply(response, '')).trim();
      if (!hasVisibleText(answer) || shownKey !== null || !editor.isEditable() || loads !== askedAtLoad) return;
      editor.update(
        () => {
          const anchorKey = $caretAtEndOfText(true);
          if (anchorKey === null) return;
          const anchor = $getNodeByKey(anchorKey);
          if (!$isTextNode(anchor)) return;
          const ghost = createGhostNode(` ${answer}`);
          anchor.insertAfter(ghost);
          shownKey = ghost.getKey();
          anchor.select(anchor.getTextContentSize(), anchor.getTextContentSize());
        },
        { tag: backgroundTags(editor, GHOST_TAG, HISTORIC_TAG) },
      );
    } catch (error) {
      console.error('[GhostSuggestion]', error);
    } finally {
      inFlight = false;
    }
  }

  function onUpdate(payload: UpdateListenerPayload): void {
    if (payload.tags.has(LOAD_TAG)) loads += 1;
    const verdict = classifyUpdate('autocomplete', payload);
    if (verdict === 'ignored') return;
    const historic = payload.tags.has(HISTORIC_TAG);
    if (shownKey !== null || historic) removeShown(historic);
    if (verdict !== 'counted') return;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      void suggest();
    }, idleDelayMs);
  }

  function onTab(event: KeyboardEvent | null): boolean {
    if (shownKey === null) return false;
    event?.preventDefault();
    const key = shownKey;
    shownKey = null;
    const suggestion = editor.getEditorState().read(() => {
      const node = $getNodeByKey(key);
      return isGhostNode(node) ? node.getSuggestion() : '';
    });
    if (suggestion === '') return false;
    startUndoStep(editor, history).write(
      () => {
        const node = $getNodeByKey(key);
        if (!isGhostNode(node)) return;
        const text = $createTextNode(suggestion);
        node.replace(text);
        text.select(suggestion.length, suggestion.length);
      },
      { tag: GHOST_ACCEPT_TAG },
    );
    return true;
  }

  const removeListener = editor.registerUpdateListener(onUpdate);
  const removeTab = editor.registerCommand(KEY_TAB_COMMAND, onTab, COMMAND_PRIORITY_HIGH);
  return () => {
    removeListener();
    removeTab();
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
}

// Idle autocomplete: after a pause in typing with the caret at the end of the
// text, a short continuation shows as grey text that Tab accepts.
export default function GhostSuggestion({ historyState }: { historyState: HistoryState }) {
  const [editor] = useLexicalComposerContext();
  useEffect(() => registerGhostSuggestion(editor, historyState), [editor, historyState]);
  return null;
}
