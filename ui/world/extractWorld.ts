// Asks the AI service which world entities and relationships a text names.

import { callAiProxy, readAiReply } from '../assistant/aiClient';
import { unwrapFencedBlock } from '../assistant/jsonCleanup';
import type { IncomingEntity, IncomingRelationship } from './worldTypes';

// What the service gave back. Only the two lists being lists is certain:
// the elements are whatever the service wrote.
export interface ExtractionResult {
  entities: ExtractedEntity[];
  relationships: ExtractedRelationship[];
}

export interface ExtractedEntity {
  type?: unknown;
  name?: unknown;
  description?: unknown;
  [key: string]: unknown;
}

export interface ExtractedRelationship {
  source?: unknown;
  target?: unknown;
  label?: unknown;
  [key: string]: unknown;
}

export const worldExtractionPrompt = [
  'You are a world-building extraction assistant for novelists.',
  'Given a text excerpt, identify named world-building entities and the relationships between them.',
  'Only extract entities explicitly named or clearly described in the text.',
  'Do not invent details not present in the text.',
  'Return ONLY valid JSON with no markdown fences.',
].join('\n');

export function buildExtractionMessage(text: string): string {
  return [
    'Text:',
    '"""',
    text,
    '"""',
    '',
    'Return JSON in exactly this format:',
    '{',
    '  "entities": [',
    '    {',
    '      "type": "character" | "location" | "organization" | "lore" | "event",',
    '      "name": "entity name",',
    '      "description": "one-sentence description grounded in the text"',
    '    }',
    '  ],',
    '  "relationships": [',
    '    {',
    '      "source": "entity name",',
    '      "target": "entity name",',
    '      "label": "short relationship label (e.g. adoptive parent of, lives in, member of, created by)"',
    '    }',
    '  ]',
    '}',
    '',
    'Rules:',
    '- Only extract entities explicitly named in the text',
    '- Always use a character\'s FULL name (e.g. "Harry Potter" not "Harry", "Petunia Dursley" not "Petunia")',
    '- Physical places (shops, buildings, streets, rooms) → type "location". Organizations are groups of people (schools, ministries, clubs), not physical places',
    '- Relationships must connect two entities that both appear in the entities list',
    '- Keep descriptions to one sentence',
    '- Relationship labels should be short and directional (source → target)',
  ].join('\n');
}

// Takes the object out of an answer with words before it. An answer that
// starts with "{" is kept whole, trailing words included, and then fails to
// parse, which counts as an answer without entities.
function objectPart(text: string): string {
  const first = text.indexOf('{');
  const last = text.lastIndexOf('}');
  return first > 0 && last > first ? text.slice(first, last + 1) : text;
}

// Rejects when the request fails or the reply body is not JSON. An answer
// that is JSON but not the expected object gives empty lists: the service
// did answer, and asking again would most likely get the same.
export async function extractWorld(text: string): Promise<ExtractionResult> {
  const response = await callAiProxy({
    messages: [
      { role: 'system', content: worldExtractionPrompt },
      { role: 'user', content: buildExtractionMessage(text) },
    ],
    stream: false,
    task: 'extract',
  });
  const answer = objectPart(unwrapFencedBlock((await readAiReply(response, '{}')).trim()));
  let parsed: unknown;
  try {
    parsed = JSON.parse(answer);
  } catch {
    parsed = null;
  }
  if (parsed === null) {
    console.warn('[extraction] Failed to parse AI response:', answer);
    return { entities: [], relationships: [] };
  }
  const { entities, relationships } = parsed as { entities?: unknown; relationships?: unknown };
  return {
    entities: Array.isArray(entities) ? entities : [],
    relationships: Array.isArray(relationships) ? relationships : [],
  };
}

function isFilled(value: unknown): boolean {
  return typeof value === 'string' && value.trim() !== '';
}

// A name or type that is there but is not a text is a broken answer, and the
// packet is tried again; a missing or null one only leaves the entity out.
function checkedText(value: unknown, field: string): string {
  if (value === undefined || value === null || typeof value === 'string') return (value as string | null) ?? '';
  throw new TypeError(`An extracted entity's ${field} is not a text`);
}

// The merge arguments for one extraction: the entities with a name and a
// type, the relationships with both ends and a label, each field sent as the
// service wrote it (not trimmed). A missing description becomes "".
export function mergeArguments(result: ExtractionResult): {
  newEntities: IncomingEntity[];
  newRelationships: IncomingRelationship[];
} {
  const newEntities: IncomingEntity[] = [];
  for (const entity of result.entities) {
    const item = (entity ?? {}) as ExtractedEntity;
    const name = checkedText(item.name, 'name');
    const type = checkedText(item.type, 'type');
    if (name.trim() === '' || type.trim() === '') continue;
    newEntities.push({ entity_type: type, name, description: (item.description as string | null | undefined) ?? '' });
  }
  const newRelationships: IncomingRelationship[] = [];
  for (const relationship of result.relationships) {
    const item = (relationship ?? {}) as ExtractedRelationship;
    if (!isFilled(item.source) || !isFilled(item.target) || !isFilled(item.label)) continue;
    newRelationships.push({ source: item.source as string, target: item.target as string, label: item.label as string });
  }
  return { newEntities, newRelationships };
}
