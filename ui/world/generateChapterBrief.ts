// A chapter brief: the structured summary of one chapter that the AI
// features later read as their knowledge of it.

import { callAiProxy, readAiReply } from '../assistant/aiClient';
import { truncateWords } from '../editor/chapterText';

export interface ChapterBriefRequest {
  title: string;
  genre: string;
  text: string;
}

export const briefWordLimit = 6000;

export const chapterBriefPrompt = [
  'You are a manuscript analyst producing a structured chapter brief for an AI co-author.',
  "Your output will be the co-author's ONLY knowledge of this chapter — it must capture every fact needed for perfect continuity.",
  '',
  'Write the brief in this exact format (use the headers, keep each section tight and factual):',
  '',
  'EVENTS: [What happens, in order. Include cause-and-effect. 3–6 sentences.]',
  '',
  'CHARACTERS: [Every named character present. For each: name, what they do or reveal, current emotional state or goal, any new information about them — appearance, backstory, secrets, vehicles, possessions, abilities.]',
  '',
  'LOCATIONS: [Every setting used. Name, description, and any notable details established.]',
  '',
  'NEW FACTS: [Bullet list of specific details introduced that could affect later chapters — objects, rules of the world, dates, names, numbers, relationships confirmed or broken, secrets revealed, promises made, lies told.]',
  '',
  'CHAPTER END STATE: [Where each major character is physically and emotionally at the end of this chapter. What has changed vs. the start.]',
  '',
  'Rules:',
  '- Use present tense throughout.',
  '- Use exact proper nouns (names, place names, brand names) from the text — never paraphrase them.',
  '- Include concrete details: if a character drives an AMG, write "drives a Mercedes-AMG", not "drives a car".',
  '- Do not invent anything not in the chapter.',
  '- Output only the brief. No preamble, no closing remarks.',
].join('\n');

export function buildBriefMessage({ title, genre, text }: ChapterBriefRequest): string {
  return `Genre: ${genre}\nChapter: "${title}"\n\n${truncateWords(text, briefWordLimit)}`;
}

// Resolves with the brief, trimmed, or "" when the answer holds no text;
// rejects when the request fails or the answer is not JSON. No retry.
export async function generateChapterBrief(request: ChapterBriefRequest): Promise<string> {
  const response = await callAiProxy({
    messages: [
      { role: 'system', content: chapterBriefPrompt },
      { role: 'user', content: buildBriefMessage(request) },
    ],
    stream: false,
    task: 'brainstorm',
  });
  return (await readAiReply(response, '')).trim();
}
