// The words and small rules of the inline assistant and of scene
// ghost-writing: prompts, the messages they send, the use counts they keep
// and how a written scene is cut into paragraphs.

import {
  $getSelection,
  $isElementNode,
  $isRangeSelection,
  $isRootOrShadowRoot,
  $isTextNode,
  type LexicalEditor,
  type LexicalNode,
  type PointType,
  type RangeSelection,
} from 'lexical';

import { defaultPreferences, type AuthorPreferences } from '../assistant/preferences';
import { invoke } from '../shell/bridge';

export interface QuickAction {
  label: string;
  instruction: string;
}

export const quickActions: readonly QuickAction[] = [
  {
    label: 'Rewrite',
    instruction: "Rewrite this passage to improve clarity, flow, and impact while preserving the author's voice.",
  },
  { label: 'Expand', instruction: 'Expand this passage with more vivid sensory detail and emotional depth.' },
  { label: 'Shorten', instruction: 'Condense this to its essential meaning without losing emotional impact.' },
  {
    label: 'Improve',
    instruction: 'Improve word choice, rhythm, and sentence variety while keeping the same meaning.',
  },
];

export const inlineAssistPrompt = [
  "You are an inline writing assistant embedded in a novelist's writing application.",
  'Apply the given instruction to the provided text and return ONLY the rewritten result.',
  'Do not include explanations, preambles, markdown, or the original text.',
  "Preserve the author's voice, tense, point of view, and narrative style.",
  'If asked to expand or continue, seamlessly extend from the end of the provided text.',
].join('\n');

export const ghostWritePrompt = [
  "You are a professional novelist's co-author.",
  'Given a scene outline or prompt, write the complete scene in rich, immersive prose.',
  '- Use vivid sensory detail and atmospheric description',
  '- Write natural, character-appropriate dialogue',
  '- Build narrative tension and emotional authenticity',
  '- Vary sentence rhythm and pacing for literary effect',
  'Output ONLY the scene text — no headers, titles, or meta-commentary.',
  'Use double line breaks between paragraphs.',
  "Match the author's established voice and continue seamlessly from the manuscript.",
].join('\n');

// The editor selection a run applies to, kept by node keys and offsets so
// that it can be put back after the prompt box or the toolbar took the focus.
// Each end keeps its kind: an end in text counts characters of a text node,
// an end on a paragraph (an empty one, or right after a marked name that ends
// it) counts the paragraph's children, and each can only be put back as what
// it was.
export interface SavedSelection {
  anchorKey: string;
  anchorOffset: number;
  anchorType: 'text' | 'element';
  focusKey: string;
  focusOffset: number;
  focusType: 'text' | 'element';
  selectedText: string;
}

export function captureSelection(editor: LexicalEditor): SavedSelection | null {
  return editor.getEditorState().read(() => {
    const current = $getSelection();
    if (!$isRangeSelection(current) || current.isCollapsed()) return null;
    const selection = $withoutNextBlockStart(current);
    return {
      anchorKey: selection.anchor.key,
      anchorOffset: selection.anchor.offset,
      anchorType: selection.anchor.type,
      focusKey: selection.focus.key,
      focusOffset: selection.focus.offset,
      focusType: selection.focus.type,
      selectedText: selection.getTextContent(),
    };
  });
}

// Whether nothing of its block comes before the point.
function $atBlockStart(point: PointType): boolean {
  if (point.offset !== 0) return false;
  let node: LexicalNode | null = point.getNode();
  while (node !== null && !$isRootOrShadowRoot(node.getParent())) {
    if (node.getPreviousSibling() !== null) return false;
    node = node.getParent();
  }
  return node !== null;
}

// A triple-click selects a paragraph up to the very start of the next one,
// and select-all ends in an empty last paragraph. Nothing of that block is
// selected, yet a rewrite of such a selection would join the two blocks and
// lose the paragraph break, so the selection is taken as ending at the end
// of the block before it. Must run inside a read or an update.
function $withoutNextBlockStart(selection: RangeSelection): RangeSelection {
  const backward = selection.isBackward();
  const [start, end] = backward ? [selection.focus, selection.anchor] : [selection.anchor, selection.focus];
  const endBlock = end.getNode().getTopLevelElement();
  const startBlock = start.getNode().getTopLevelElement();
  if (endBlock === null || endBlock === startBlock || !$atBlockStart(end)) return selection;
  const blockBefore = endBlock.getPreviousSibling();
  if (!$isElementNode(blockBefore)) return selection;

  const last = blockBefore.getLastDescendant();
  const moved = $isTextNode(last)
    ? { key: last.getKey(), offset: last.getTextContentSize(), type: 'text' as const }
    : { key: blockBefore.getKey(), offset: blockBefore.getChildrenSize(), type: 'element' as const };
  const trimmed = selection.clone();
  const trimmedEnd = backward ? trimmed.anchor : trimmed.focus;
  trimmedEnd.set(moved.key, moved.offset, moved.type);
  return trimmed;
}

// The label a use is counted under: the quick action whose instruction's
// first 20 characters begin the given instruction, else "Custom".
export function useLabel(instruction: string): string {
  const action = quickActions.find((quick) => instruction.startsWith(quick.instruction.slice(0, 20)));
  return action ? action.label : 'Custom';
}

export function countInlineUse(preferences: AuthorPreferences | null, instruction: string): AuthorPreferences {
  const base = preferences ?? defaultPreferences();
  const label = useLabel(instruction);
  const uses = { ...base.inline_uses };
  const before = uses[label];
  uses[label] = (typeof before === 'number' && Number.isFinite(before) ? before : 0) + 1;
  return { ...base, inline_uses: uses };
}

export function countGhostWrite(preferences: AuthorPreferences | null, kept: boolean): AuthorPreferences {
  const base = preferences ?? defaultPreferences();
  const key = kept ? 'ghost_write_keeps' : 'ghost_write_cancels';
  const before = base[key];
  return { ...base, [key]: (typeof before === 'number' && Number.isFinite(before) ? before : 0) + 1 };
}

// How long a run waits for its Story Bible passages. A database that is slow
// or never answers would otherwise hold the run, with nothing to show for it.
export const passagesWaitMs = 10_000;

// Story Bible passages related to a text; a failure, or no answer within
// passagesWaitMs, gives none, and the run goes on without them.
export async function fetchPassages(cursorContext: string, count: number): Promise<string[]> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<null>((resolve) => (timer = setTimeout(() => resolve(null), passagesWaitMs)));
  try {
    const query = invoke('query_bible', { payload: { cursor_context: cursorContext, n_results: count } });
    const answer = (await Promise.race([query, late])) as { passages?: unknown } | null;
    const passages = answer?.passages;
    return Array.isArray(passages) ? passages.filter((passage): passage is string => typeof passage === 'string') : [];
  } catch {
    return [];
  } finally {
    clearTimeout(timer);
  }
}

function lastCharacters(text: string, count: number): string {
  return text.length > count ? text.slice(text.length - count) : text;
}

function passageBlock(heading: string, passages: string[]): string {
  return passages.length > 0 ? `\n\n${heading}\n${passages.join('\n---\n')}` : '';
}

const fence = '"""';

export function inlineUserMessage(
  instruction: string,
  selectedText: string | null,
  editorText: string,
  passages: string[],
): string {
  const bible = passageBlock('Story Bible context:', passages);
  if (selectedText !== null) {
    return `Instruction: ${instruction}\n\nText to apply it to:\n${fence}\n${selectedText}\n${fence}${bible}`;
  }
  const context = lastCharacters(editorText, 1500);
  return `Instruction: ${instruction}\n\nDocument context (for reference only):\n${fence}\n${context}\n${fence}${bible}`;
}

export function ghostWriteUserMessage(outline: string, editorText: string, passages: string[]): string {
  const context = lastCharacters(editorText, 2000);
  let message = `Scene outline / prompt:\n${fence}\n${outline}\n${fence}`;
  if (context !== '') message += `\n\nManuscript context (end of current chapter):\n${fence}\n${context}\n${fence}`;
  return message + passageBlock('Story Bible excerpts for reference:', passages);
}

export function withVoice(voiceBlock: string, prompt: string): string {
  return voiceBlock === '' ? prompt : `${voiceBlock}\n\n${prompt}`;
}

// A written scene cut at its blank lines: the trimmed, non-empty pieces
// between runs of two or more line feeds.
export function sceneParagraphs(text: string): string[] {
  return text
    .split(/\n{2,}/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}
