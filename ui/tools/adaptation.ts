// The adaptation agents: one AI request that turns a chapter or the whole
// story into a screenplay, a webtoon script or marketing copy.

import { callAiProxy, readAiReply } from '../assistant/aiClient';
import { truncateWords } from '../editor/chapterText';
import type { WbEntity, WbRelationship } from '../world/useWorldStore';

export type AdaptationFormat = 'screenplay' | 'webtoon' | 'blurb';
export type AdaptationScope = 'chapter' | 'story';

export const adaptationFormats: ReadonlyArray<{ key: AdaptationFormat; label: string; description: string }> = [
  { key: 'screenplay', label: 'Screenplay', description: 'INT./EXT. scenes, action lines, dialogue' },
  { key: 'webtoon', label: 'Webtoon', description: 'Panel-by-panel visual script' },
  { key: 'blurb', label: 'Platform Blurb', description: 'Wattpad, Royal Road, Amazon KDP copy' },
];

export const adaptationPrompts: Record<AdaptationFormat, string> = {
  screenplay: [
    'You are an expert screenplay adapter. Convert the provided novel into a professional screenplay.',
    'You are given the FULL TEXT of each chapter — use it to faithfully adapt the scenes, dialogue, and action.',
    'Use standard screenplay format:',
    '- INT./EXT. LOCATION — TIME  for scene headings (ALL CAPS)',
    '- Action lines in present tense, active voice',
    '- CHARACTER NAME (ALL CAPS) above each line of dialogue',
    '- (parentheticals) for acting direction when essential',
    '- FADE IN: at the start, FADE OUT. at the end',
    '',
    'Write one scene per chapter, drawn directly from the chapter content.',
    'Output only the screenplay text. No explanations, no markdown fences.',
  ].join('\n'),
  webtoon: [
    'You are a professional webtoon/manhwa script writer. Adapt the provided novel into a webtoon episode script.',
    'You are given the FULL TEXT of each chapter — use it to identify the strongest visual moments.',
    'For each chapter, write 6–10 numbered panels:',
    '',
    'EPISODE X: [Chapter Title]',
    'PANEL 1: [Visual description — what the reader sees, camera angle, mood]',
    'CAPTION: [Narration text if needed]',
    '[CHARACTER]: [Dialogue]',
    'PANEL 2: ...',
    '',
    'Focus on visual drama: strong silhouettes, expressive faces, dynamic angles.',
    "Show don't tell. Keep dialogue tight — 1–2 lines max per panel.",
    'Output only the webtoon script. No explanations, no markdown fences.',
  ].join('\n'),
  blurb: [
    'You are a professional book marketer. Generate platform-optimised marketing copy for this novel.',
    'You are given the full chapter content — use it to write accurate, compelling copy.',
    '',
    'Provide exactly these 3 sections:',
    '',
    '=== WATTPAD (200 words) ===',
    '[Hook sentence. Build mystery. End on a cliffhanger question. Casual, emotional tone.]',
    '',
    '=== ROYAL ROAD (300 words) ===',
    '[Genre-accurate synopsis. List key features readers of this genre expect. Slightly formal.]',
    '',
    '=== AMAZON KDP (400 words) ===',
    '[Professional back-cover style. Keyword-rich. Introduces protagonist, conflict, stakes. Strong CTA.]',
    '',
    '=== TAGS ===',
    '[10 comma-separated discovery keywords]',
    '',
    'Output only the marketing copy in the format above. No explanations.',
  ].join('\n'),
};

// Each chapter is sent with at most this many words of its text.
export const chapterWordLimit = 3000;
export const noContentLine = '(no content — infer from title and characters)';

export interface AdaptationChapter {
  title: string;
  word_count: number;
  // The loaded plain text; empty when none was loaded.
  text: string;
  summary?: string;
}

export interface AdaptationInput {
  format: AdaptationFormat;
  title: string;
  genre: string;
  chapters: AdaptationChapter[];
  entities: Array<Pick<WbEntity, 'name' | 'entity_type' | 'description'>>;
  // `source` and `target` are entity names, or the ids that name no entity.
  relationships: Array<Pick<WbRelationship, 'source' | 'target' | 'label'>>;
}

// Relationships name their ends by entity id; the story data names them by
// entity name. An id that names no entity stays as it is.
export function relationshipsByName(
  entities: readonly WbEntity[],
  relationships: readonly WbRelationship[],
): AdaptationInput['relationships'] {
  const names = new Map(entities.map((entity) => [entity.id, entity.name]));
  return relationships.map(({ source, target, label }) => ({
    source: names.get(source) ?? source,
    target: names.get(target) ?? target,
    label,
  }));
}

// A chapter without text stands in by its summary, even an empty one, and
// otherwise by a line that asks the model to infer it.
function chapterContent(chapter: AdaptationChapter): string {
  if (chapter.text !== '') return truncateWords(chapter.text, chapterWordLimit);
  return chapter.summary ?? noContentLine;
}

export function buildStoryData(input: AdaptationInput) {
  const isCharacter = (entity: AdaptationInput['entities'][number]) => entity.entity_type.toLowerCase() === 'character';
  return {
    title: input.title,
    genre: input.genre,
    chapters: input.chapters.map((chapter) => ({
      title: chapter.title,
      word_count: chapter.word_count,
      content: chapterContent(chapter),
    })),
    characters: input.entities.filter(isCharacter).map(({ name, description }) => ({ name, description })),
    other_entities: input.entities
      .filter((entity) => !isCharacter(entity))
      .map(({ name, entity_type, description }) => ({ name, type: entity_type, description })),
    relationships: input.relationships.map(({ source, label, target }) => `${source} → ${label} → ${target}`),
  };
}

// The answer's text trimmed; empty when the answer has none. Rejects when the
// request fails or the answer body is not JSON.
export async function generateAdaptation(input: AdaptationInput): Promise<string> {
  const storyData = JSON.stringify(buildStoryData(input), null, 2);
  const response = await callAiProxy({
    messages: [
      { role: 'system', content: adaptationPrompts[input.format] },
      { role: 'user', content: `Story data:\n\n${storyData}` },
    ],
    stream: false,
    task: 'brainstorm',
  });
  return (await readAiReply(response, '')).trim();
}
