// Asks the AI service which exact phrases of one chapter a described change
// affects, and what each should become.

import { callAiProxy, readAiReply } from '../assistant/aiClient';
import { sliceOuterBraces, unwrapFencedBlock } from '../assistant/jsonCleanup';
import { truncateWords } from '../editor/chapterText';

// One proposed change: an exact phrase of the chapter text and what should
// stand in its place.
export interface TextChange {
  find: string;
  replace: string;
}

// Longer chapters are cut to this many words before they are sent.
export const chapterWordLimit = 5000;

export const changeFinderPrompt = [
  "You are analyzing a novel manuscript chapter to implement a specific author's change.",
  'Identify every exact phrase in the provided text that is affected by the described change.',
  'For each phrase, return the exact original wording and its corrected replacement.',
  '',
  'Return ONLY valid JSON with no markdown fences:',
  '{',
  '  "changes": [',
  '    { "find": "exact phrase from the text", "replace": "corrected phrase" }',
  '  ]',
  '}',
  '',
  'Rules:',
  '- Each "find" value must be CHARACTER-FOR-CHARACTER identical to text in the chapter',
  '- Prefer SHORT, SPECIFIC phrases (3–6 words) over long sentences — shorter phrases match more reliably',
  '- Cover all forms: direct names, indirect references, descriptive substitutes',
  `  Example: changing "AMG" to "BMW M5" → catch "the AMG", "his AMG", "AMG's engine", "silver AMG"`,
  '- Keep "replace" values natural and grammatically correct in their context',
  '- Do NOT return duplicate "find" values',
  '- If this chapter has no relevant mentions, return: { "changes": [] }',
].join('\n');

export function changeFinderMessage(chapterText: string, instruction: string): string {
  return [
    `Change to apply: "${instruction}"`,
    '',
    'Chapter text:',
    '"""',
    truncateWords(chapterText, chapterWordLimit),
    '"""',
  ].join('\n');
}

function isTextChange(value: unknown): value is TextChange {
  if (typeof value !== 'object' || value === null) return false;
  const { find, replace } = value as { find?: unknown; replace?: unknown };
  return typeof find === 'string' && typeof replace === 'string' && find.trim() !== '';
}

// The proposals of an answer. Models wrap JSON in a fence or talk around it,
// so the object is taken out of the text first; anything that is still not
// the expected JSON proposes nothing. Entries without a `find` and a
// `replace` text, or with a blank `find`, are dropped. A `find` is kept as it came, spaces
// included: it must match the chapter's text exactly.
export function readChanges(answer: string): TextChange[] {
  try {
    const parsed: unknown = JSON.parse(sliceOuterBraces(unwrapFencedBlock(answer.trim())));
    const changes = (parsed as { changes?: unknown } | null)?.changes;
    if (!Array.isArray(changes)) return [];
    // A null in the list is taken as a garbled answer, not as one odd entry.
    if (changes.includes(null)) return [];
    return changes.filter(isTextChange).map(({ find, replace }) => ({ find, replace }));
  } catch {
    return [];
  }
}

// Rejects when the request fails or the answer body is not JSON.
export async function findChanges({ chapterText, instruction }: { chapterText: string; instruction: string }): Promise<TextChange[]> {
  const response = await callAiProxy({
    messages: [
      { role: 'system', content: changeFinderPrompt },
      { role: 'user', content: changeFinderMessage(chapterText, instruction) },
    ],
    stream: false,
    task: 'extract',
  });
  return readChanges(await readAiReply(response, '{}'));
}
