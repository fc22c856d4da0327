import { afterEach, describe, expect, it, vi } from 'vitest';

import { fakeAiService, plainReply } from '../assistant/testSupport';
import type { WbEntity, WbRelationship } from '../world/useWorldStore';
import {
  adaptationPrompts,
  buildStoryData,
  generateAdaptation,
  noContentLine,
  relationshipsByName,
  type AdaptationChapter,
  type AdaptationInput,
} from './adaptation';
import { words } from './testSupport';

afterEach(() => {
  vi.unstubAllGlobals();
});

const entity = (id: string, name: string, entity_type: string): WbEntity => ({
  id,
  name,
  entity_type,
  description: `${name} desc`,
  x: 0,
  y: 0,
});

function input(chapters: AdaptationChapter[], extra: Partial<AdaptationInput> = {}): AdaptationInput {
  return { format: 'screenplay', title: 'The Salt Road', genre: 'Novel', chapters, entities: [], relationships: [], ...extra };
}

describe('adaptationPrompts', () => {
  it.each([
    ['screenplay', 11, 3, '- INT./EXT. LOCATION \u2014 TIME  for scene headings (ALL CAPS)'],
    ['webtoon', 13, 11, "Show don't tell. Keep dialogue tight \u2014 1\u20132 lines max per panel."],
    ['blurb', 18, 5, '=== WATTPAD (200 words) ==='],
  ] as const)('%s has %i lines, among them its line %i as written', (format, count, index, line) => {
    const lines = adaptationPrompts[format].split('\n');
    expect(lines).toHaveLength(count);
    expect(lines[index]).toBe(line);
  });
});

describe('buildStoryData', () => {
  it.each<[string, AdaptationChapter, string]>([
    ['its text', { title: 'A', word_count: 3, text: 'She ran home.', summary: 'Flight' }, 'She ran home.'],
    ['its summary when the text is empty', { title: 'A', word_count: 0, text: '', summary: 'Flight' }, 'Flight'],
    ['an empty summary when the text is empty', { title: 'A', word_count: 0, text: '', summary: '' }, ''],
    ['the fallback line without text or summary', { title: 'A', word_count: 0, text: '' }, noContentLine],
    ['its first 3,000 words of 3,500', { title: 'A', word_count: 3500, text: words(3500) }, `${words(3000)}…`],
    ['all of exactly 3,000 words', { title: 'A', word_count: 3000, text: words(3000) }, words(3000)],
  ])('a chapter is sent with %s', (_name, chapter, content) => {
    expect(buildStoryData(input([chapter])).chapters).toEqual([{ title: 'A', word_count: chapter.word_count, content }]);
  });

  it('the fallback line reads as it should', () => {
    expect(noContentLine).toBe('(no content \u2014 infer from title and characters)');
  });

  it('splits characters, in any letter case, from the other entities, and writes relationships as text', () => {
    const data = buildStoryData(
      input([], {
        entities: [
          entity('e1', 'Mara', 'Character'),
          entity('e2', 'Port Vell', 'Location'),
          entity('e3', 'Ilan', 'CHARACTER'),
          entity('e4', 'The Guild', 'organization'),
        ],
        relationships: [{ source: 'Mara', target: 'Ilan', label: 'distrusts' }],
      }),
    );
    expect(Object.keys(data)).toEqual(['title', 'genre', 'chapters', 'characters', 'other_entities', 'relationships']);
    expect(data.characters).toEqual([
      { name: 'Mara', description: 'Mara desc' },
      { name: 'Ilan', description: 'Ilan desc' },
    ]);
    expect(data.other_entities).toEqual([
      { name: 'Port Vell', type: 'Location', description: 'Port Vell desc' },
      { name: 'The Guild', type: 'organization', description: 'The Guild desc' },
    ]);
    expect(data.relationships).toEqual(['Mara \u2192 distrusts \u2192 Ilan']);
  });
});

describe('relationshipsByName', () => {
  it('names the ends by entity name, and keeps an id that names no entity', () => {
    const relationships: WbRelationship[] = [
      { id: 'r1', source: 'e1', target: 'e2', label: 'lives in' },
      { id: 'r2', source: 'e1', target: 'gone', label: 'mourns' },
    ];
    expect(relationshipsByName([entity('e1', 'Mara', 'character'), entity('e2', 'Port Vell', 'location')], relationships)).toEqual([
      { source: 'Mara', target: 'Port Vell', label: 'lives in' },
      { source: 'Mara', target: 'gone', label: 'mourns' },
    ]);
  });
});

describe('generateAdaptation', () => {
  it('sends one plain brainstorm request with the format prompt and the story data, and trims the answer', async () => {
    const ai = fakeAiService();
    ai.answer(() => plainReply('\n  EPISODE 1: Arrival  \n'));
    const sent = input([{ title: 'Arrival', word_count: 2, text: 'She came.' }], { format: 'webtoon' });

    expect(await generateAdaptation(sent)).toBe('EPISODE 1: Arrival');
    expect(ai.requests).toEqual([
      {
        messages: [
          { role: 'system', content: adaptationPrompts.webtoon },
          { role: 'user', content: `Story data:\n\n${JSON.stringify(buildStoryData(sent), null, 2)}` },
        ],
        stream: false,
        task: 'brainstorm',
      },
    ]);
  });

  it('gives the empty text for an answer without content', async () => {
    const ai = fakeAiService();
    ai.answer(() => plainReply(null));
    expect(await generateAdaptation(input([]))).toBe('');
  });

  it.each([
    ['a rate limit', () => new Response('', { status: 429 }), 'rate_limited'],
    ['a failure status', () => new Response('down', { status: 502 }), 'AI Worker error 502: down'],
    ['a body that is not JSON', () => new Response('<html>', { status: 200 }), SyntaxError],
  ])('rejects on %s', async (_name, reply, error) => {
    const ai = fakeAiService();
    ai.answer(reply);
    await expect(generateAdaptation(input([]))).rejects.toThrow(error);
  });
});
