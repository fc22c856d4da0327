// The continuity check: every chapter, one after the other, is read against
// the facts of the story world, and the AI service names the statements that
// contradict them.

import { callAiProxy, readAiReply } from '../assistant/aiClient';
import { invoke } from '../shell/bridge';
import { useContinuityStore, type Contradiction } from './useContinuityStore';
import { useWorldStore, type WbEntity } from './useWorldStore';

interface ChapterText {
  id: string;
  title: string;
  text: string;
}

export const continuityPrompt = [
  'You are a manuscript continuity checker for a novelist.',
  'You are given a list of established facts about characters, locations, and events.',
  'Your task: read the chapter text and identify any DIRECT contradictions with those facts.',
  'A contradiction is ONLY when the chapter explicitly states something that conflicts with a known fact.',
  'Do NOT flag ambiguity, absence of information, or things that are merely possible inconsistencies.',
  'Do NOT invent contradictions — flag only explicit conflicts that a careful reader would notice.',
  '',
  'Return ONLY valid JSON with no markdown fences:',
  '{',
  '  "contradictions": [',
  '    {',
  '      "entityName": "character or location name",',
  '      "fact": "the established fact being violated",',
  '      "contradiction": "the exact conflicting statement from the chapter",',
  '      "severity": "high" | "medium" | "low"',
  '    }',
  '  ]',
  '}',
  'If there are no contradictions, return: { "contradictions": [] }',
].join('\n');

export function worldFacts(entities: readonly WbEntity[]): string {
  return entities.map((entity) => `[${entity.entity_type}] ${entity.name}: ${entity.description}`).join('\n');
}

// The findings of one chapter; rejects when the request fails or the answer
// does not parse. Fences are not removed: the prompt asks for bare JSON.
// An answer without text (no choices, or a choice without content) is a
// chapter nobody read, not a chapter found clean, so it rejects too.
async function checkChapter(facts: string, chapter: ChapterText): Promise<Contradiction[]> {
  const response = await callAiProxy({
    messages: [
      { role: 'system', content: continuityPrompt },
      { role: 'user', content: `Established facts:\n${facts}\n\nChapter: "${chapter.title}"\n${chapter.text}` },
    ],
    stream: false,
    task: 'chat',
    response_format: { type: 'json_object' },
  });
  const content = await readAiReply(response, '');
  if (content === '') throw new Error('The answer holds no text');
  const parsed: unknown = JSON.parse(content);
  const found = (parsed as { contradictions?: unknown } | null)?.contradictions;
  if (!Array.isArray(found)) return [];
  return found.map((finding) => ({ ...(finding as object), chapterId: chapter.id, chapterTitle: chapter.title }));
}

function uncheckedOutcome(unchecked: number, total: number): string {
  return `${unchecked} of ${total} chapters could not be checked — see console for details.`;
}

// Never rejects: progress and results go to the continuity store.
export async function runContinuityCheck(projectId: string): Promise<void> {
  const store = useContinuityStore.getState();
  store.setChecking(true);
  store.setResults([]);
  store.setProgress('Loading chapters…');
  try {
    const chapters = (await invoke('load_all_chapters', { projectId })) as ChapterText[];
    const entities = useWorldStore.getState().entities;
    if (entities.length === 0) {
      store.setProgress('No world entities yet — use World Board to index your manuscript first.');
      return;
    }
    const withText = chapters.filter((chapter) => chapter.text.trim() !== '');
    if (withText.length === 0) {
      store.setProgress('No chapter content found.');
      return;
    }

    const facts = worldFacts(entities);
    const findings: Contradiction[] = [];
    let unchecked = 0;
    for (const [index, chapter] of withText.entries()) {
      store.setProgress(`Checking "${chapter.title}" (${index + 1} / ${withText.length})…`);
      try {
        findings.push(...(await checkChapter(facts, chapter)));
      } catch (error) {
        unchecked += 1;
        console.error(`[Continuity] chapter ${chapter.id}:`, error);
      }
    }
    store.setResults(findings);
    store.setLastChecked(new Date().toLocaleTimeString());
    // A chapter that could not be checked is not a chapter without
    // contradictions: the outcome line says how much of the book went unread.
    store.setProgress(unchecked === 0 ? '' : uncheckedOutcome(unchecked, withText.length));
  } catch (error) {
    console.error('[Continuity]', error);
    store.setProgress('Check failed — see console for details.');
  } finally {
    store.setChecking(false);
  }
}
