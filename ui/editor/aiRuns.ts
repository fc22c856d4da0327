// The two kinds of AI run that write into the chapter: an inline edit at the
// selection or the caret, and a ghost-written scene at the chapter's end.
// While a run streams the editor is read-only, so streamed text never
// overwrites the writer's typing, and a cancel or a failure puts the document
// back exactly as it was before the run. Everything a run writes is one undo
// step (see undoStep.ts). Until a run has ended its text is no part of the
// chapter that may be saved (see streamingRuns.ts).

import type { HistoryState } from '@lexical/history';
import {
  $createParagraphNode,
  $createRangeSelection,
  $createTextNode,
  $getNodeByKey,
  $getRoot,
  $getSelection,
  $isElementNode,
  $isParagraphNode,
  $isRangeSelection,
  $isTextNode,
  $setSelection,
  type LexicalEditor,
  type NodeKey,
  type TextNode,
} from 'lexical';

import { callAiProxy, readAiStream } from '../assistant/aiClient';
import { loadPreferences, savePreferences, type AuthorPreferences } from '../assistant/preferences';
import { buildVoiceBlock } from '../assistant/voiceProfile';
import { useProjectStore } from '../shell/useProjectStore';
import { countWords } from './chapterText';
import { editorText } from './documentJson';
import { followStreamedEnd } from './followStreamedEnd';
import { lockEditor } from './editorLock';
import { handBackCaret } from './handBackCaret';
import {
  countGhostWrite,
  countInlineUse,
  fetchPassages,
  ghostWritePrompt,
  ghostWriteUserMessage,
  inlineAssistPrompt,
  inlineUserMessage,
  sceneParagraphs,
  withVoice,
  type SavedSelection,
} from './inlineAssist';
import { cancelStreaming, startStreaming } from './streamingRuns';
import { startUndoStep, type UndoStep } from './undoStep';
import { useGhostWriteStore } from './useGhostWriteStore';
import { hasVisibleText } from './visibleText';

// The plugin's side of a run: the editor's undo history, which the run writes
// its one step into; the run hands over its cancel function as soon as it
// starts, and reports when it has ended.
export interface RunHost {
  history: HistoryState;
  started(cancel: () => void): void;
  ended(cancelled: boolean): void;
}

// One run from the writer's click to its end. A run is bound to the chapter
// the editor holds at the click: from that moment it is recorded as running
// (see streamingRuns.ts), so opening another chapter or project cancels it,
// also while it still waits for its Story Bible passages, and nothing it
// writes is saved until it has ended, written whole or taken back. The
// editor is read-only from the click, so the snapshot taken before the first
// write is the chapter the writer left, and the host can stop the run at once.
//
// One run at a time: a run that starts cancels the one in progress, whose
// text is taken back before the new run takes its snapshot. Two runs whose
// snapshots held each other's half-written text could not both be whole or
// absent, and the stop and Escape would belong to only one of them.
//
// A cancel ends the run at once: the document goes back to the state from
// before the run and the editor takes input again, while the rest of the
// reply is still read and dropped, so a service that stalls never holds the
// writer up.
class Run {
  private cancelled = false;
  private over = false;
  private step: UndoStep | null = null;
  private readonly unlock: () => void;
  private readonly stopStreaming: () => void;

  constructor(
    private readonly editor: LexicalEditor,
    private readonly host: RunHost,
    private readonly hooks: { cancelled?(): void; ended?(): void } = {},
  ) {
    cancelStreaming(editor);
    this.stopStreaming = startStreaming(editor, () => this.cancel());
    this.unlock = lockEditor(editor);
    host.started(() => this.cancel());
  }

  // The passages have come: the run takes its snapshot and may write. Gives
  // the undo step its text goes into, or null when the run has ended
  // meanwhile and must write nothing.
  begin(): UndoStep | null {
    if (this.over) return null;
    this.step = startUndoStep(this.editor, this.host.history);
    return this.step;
  }

  // Whether the run has ended: whatever arrives from now on is dropped.
  isOver(): boolean {
    return this.over;
  }

  cancel(): void {
    if (this.over) return;
    this.over = true;
    this.cancelled = true;
    this.takeBack();
    this.hooks.cancelled?.();
    this.end();
  }

  // The reply has ended: `lastWrite` makes the run's text the chapter's, and
  // is saved as any change is.
  complete(lastWrite: () => void): void {
    if (this.over) return;
    this.over = true;
    this.stopStreaming();
    lastWrite();
    this.end();
  }

  fail(tag: string, error: unknown): void {
    if (this.over) return;
    this.over = true;
    this.takeBack();
    console.error(tag, error);
    this.end();
  }

  // The state from before the run comes back, and counts as a change to
  // save: it replaces whatever of the run autosave could otherwise hold. A
  // run that wrote nothing has nothing to take back.
  private takeBack(): void {
    this.stopStreaming();
    this.step?.takeBack();
  }

  private end(): void {
    this.unlock();
    handBackCaret(this.editor);
    this.host.ended(this.cancelled);
    this.hooks.ended?.();
  }
}

// An answer whose stream held no text the writer could see (see
// visibleText.ts). Written, it would only delete the selection or leave an
// empty scene behind.
class EmptyAnswer extends Error {
  constructor() {
    super('The AI service answered with no text');
  }
}

// Sets the target's text to everything streamed so far, caret at its end,
// and keeps that end in view.
function writeTarget(editor: LexicalEditor, step: UndoStep, targetKey: NodeKey | null, text: string): void {
  if (targetKey === null) return;
  step.write(
    () => {
      const target = $getNodeByKey(targetKey);
      if (!$isTextNode(target) || !target.isAttached()) return;
      target.setTextContent(text);
      target.select(text.length, text.length);
    },
    { onUpdate: () => followStreamedEnd(editor, targetKey) },
  );
}

// The target is kept apart from its neighbours while it streams (an empty or
// separate text node would otherwise be merged away and lose its key); once
// the run is over it joins them like any other text. The caret is put after
// it explicitly: an update made outside the writer's input otherwise takes
// the page's caret for the editor's, and that one stayed behind while the
// editor was read-only.
function $releaseTarget(target: TextNode): void {
  if (target.isUnmergeable()) target.toggleUnmergeable();
  target.selectEnd();
}

// A run's last write is committed at once, while the editor is still
// read-only. Committed later, once the editor takes input again, it would
// put the editor's caret into the page wherever the writer is typing by then
// (the chat box, say); the caret is handed back by handBackCaret alone.
const lastWrite = { discrete: true } as const;

function releaseTarget(step: UndoStep, targetKey: NodeKey | null): void {
  if (targetKey === null) return;
  step.write(() => {
    const target = $getNodeByKey(targetKey);
    if ($isTextNode(target) && target.isAttached()) $releaseTarget(target);
  }, lastWrite);
}

function newTarget(): ReturnType<typeof $createTextNode> {
  const target = $createTextNode('');
  target.toggleUnmergeable();
  return target;
}

// Whether a saved end still points into the document: its node exists, is of
// the kind the end was taken on, and still reaches the offset (an entity scan
// may have split the text since the selection was made).
function $pointStillFits(key: NodeKey, offset: number, type: 'text' | 'element'): boolean {
  const node = $getNodeByKey(key);
  if (type === 'text') return $isTextNode(node) && offset <= node.getTextContentSize();
  return $isElementNode(node) && offset <= node.getChildrenSize();
}

// Puts the writer's selection back, each end as the kind it was saved as.
// One that no longer fits leaves the editor's selection as it is.
function $restoreSelection(saved: SavedSelection): void {
  if (
    !$pointStillFits(saved.anchorKey, saved.anchorOffset, saved.anchorType) ||
    !$pointStillFits(saved.focusKey, saved.focusOffset, saved.focusType)
  ) {
    return;
  }
  const selection = $createRangeSelection();
  selection.anchor.set(saved.anchorKey, saved.anchorOffset, saved.anchorType);
  selection.focus.set(saved.focusKey, saved.focusOffset, saved.focusType);
  $setSelection(selection);
}

async function streamReply(system: string, user: string, onDelta: (text: string) => void): Promise<void> {
  const response = await callAiProxy({
    messages: [
      { role: 'system', content: system },
      { role: 'user', content: user },
    ],
    stream: true,
    task: 'chat',
  });
  if (!response.body) throw new Error('The AI service sent no answer');
  await readAiStream(response.body, onDelta);
}

export async function runInlineEdit(
  editor: LexicalEditor,
  host: RunHost,
  instruction: string,
  saved: SavedSelection | null,
): Promise<void> {
  const run = new Run(editor, host);
  const passages = await fetchPassages(saved ? saved.selectedText : instruction, 3);
  const step = run.begin();
  if (step === null) return;
  const userMessage = inlineUserMessage(
    instruction,
    saved ? saved.selectedText : null,
    editorText(editor.getEditorState()),
    passages,
  );

  let targetKey: NodeKey | null = null;
  step.write(
    () => {
      if (saved) $restoreSelection(saved);
      if (!$isRangeSelection($getSelection())) {
        const last = $getRoot().getLastDescendant();
        if ($isTextNode(last)) last.select(last.getTextContentSize(), last.getTextContentSize());
        else if ($isElementNode(last)) last.selectEnd();
        else return;
      }
      const selection = $getSelection();
      if (!$isRangeSelection(selection)) return;
      if (saved && !selection.isCollapsed()) selection.removeText();
      const target = newTarget();
      selection.insertNodes([target]);
      targetKey = target.getKey();
    },
    { discrete: true },
  );

  const { styleProfile, preferences, activeProject } = useProjectStore.getState();
  const system = withVoice(buildVoiceBlock(styleProfile, preferences), inlineAssistPrompt);
  if (activeProject) {
    const counted = countInlineUse(preferences, instruction);
    useProjectStore.getState().setPreferences(counted);
    void savePreferences(activeProject.id, counted);
  }

  let accumulated = '';
  try {
    await streamReply(system, userMessage, (delta) => {
      if (run.isOver()) return;
      accumulated += delta;
      writeTarget(editor, step, targetKey, accumulated);
    });
    if (!hasVisibleText(accumulated)) throw new EmptyAnswer();
    run.complete(() => releaseTarget(step, targetKey));
  } catch (error) {
    run.fail('[InlineAI]', error);
  }
}

// Adds one keep or cancel to the preferences of the project the ghost write
// began in. While that project is open its counts live in the store; once
// the writer has opened another one, the store keeps that project's record
// and the count goes to the file of the run's own project.
async function countGhostWriteFor(projectId: string, kept: boolean): Promise<void> {
  const store = useProjectStore.getState();
  if (store.activeProject?.id === projectId) {
    const counted = countGhostWrite(store.preferences, kept);
    store.setPreferences(counted);
    await savePreferences(projectId, counted);
    return;
  }
  let stored: AuthorPreferences | null = null;
  try {
    stored = await loadPreferences(projectId);
  } catch {
    // Counted from the defaults, as for a project without a record.
  }
  await savePreferences(projectId, countGhostWrite(stored, kept));
}

export async function runGhostWrite(editor: LexicalEditor, host: RunHost, outline: string): Promise<void> {
  const { styleProfile, preferences, activeProject } = useProjectStore.getState();
  const projectId = activeProject?.id ?? null;
  const run = new Run(editor, host, {
    cancelled() {
      useGhostWriteStore.getState().reset();
      if (projectId !== null) void countGhostWriteFor(projectId, false);
    },
    ended: () => useGhostWriteStore.getState().setWriting(false),
  });
  useGhostWriteStore.getState().setWriting(true);

  const passages = await fetchPassages(outline, 5);
  const step = run.begin();
  if (step === null) return;
  const text = editorText(editor.getEditorState());
  const userMessage = ghostWriteUserMessage(outline, text, passages);
  const system = withVoice(buildVoiceBlock(styleProfile, preferences), ghostWritePrompt);

  let targetKey: NodeKey | null = null;
  step.write(
    () => {
      const root = $getRoot();
      if (text.trim() !== '') root.append($createParagraphNode().append($createTextNode('* * *')));
      const target = newTarget();
      root.append($createParagraphNode().append(target));
      targetKey = target.getKey();
    },
    { discrete: true },
  );

  let accumulated = '';
  try {
    await streamReply(system, userMessage, (delta) => {
      if (run.isOver()) return;
      accumulated += delta;
      const words = countWords(delta);
      if (words > 0) useGhostWriteStore.getState().addWords(words);
      writeTarget(editor, step, targetKey, accumulated);
    });
    if (!hasVisibleText(accumulated)) throw new EmptyAnswer();
    run.complete(() => {
      splitScene(editor, step, targetKey, accumulated);
      if (projectId !== null) void countGhostWriteFor(projectId, true);
    });
  } catch (error) {
    run.fail('[GhostWrite]', error);
  }
}

// A scene of two or more paragraphs replaces the paragraph it streamed into
// with one paragraph each; a single one stays as it streamed. The scene's
// end stays in view.
function splitScene(editor: LexicalEditor, step: UndoStep, targetKey: NodeKey | null, text: string): void {
  if (targetKey === null) return;
  let endKey = targetKey;
  step.write(() => {
    const target = $getNodeByKey(targetKey);
    if (!$isTextNode(target) || !target.isAttached()) return;
    const paragraph = target.getParent();
    const pieces = sceneParagraphs(text);
    if (!$isParagraphNode(paragraph) || pieces.length < 2) {
      $releaseTarget(target);
      return;
    }
    paragraph.remove();
    const root = $getRoot();
    for (const piece of pieces) root.append($createParagraphNode().append($createTextNode(piece)));
    root.selectEnd();
    endKey = root.getLastChildOrThrow().getKey();
  }, { ...lastWrite, onUpdate: () => followStreamedEnd(editor, endKey) });
}
