import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';

import { RateLimitError } from '../assistant/aiClient';
import { fakeAiService, plainReply } from '../assistant/testSupport';
import { buildExtractionMessage, extractWorld, mergeArguments, worldExtractionPrompt, type ExtractionResult } from './extractWorld';

let warn: MockInstance<typeof console.warn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('extractWorld', () => {
  it('sends the extraction prompt and the text in the message frame, as a plain "extract" request', async () => {
    const ai = fakeAiService();
    ai.answer(() => plainReply('{"entities":[],"relationships":[]}'));

    await extractWorld('Mara walks to Saltgate.');

    expect(ai.requests).toEqual([
      {
        messages: [
          { role: 'system', content: worldExtractionPrompt },
          { role: 'user', content: buildExtractionMessage('Mara walks to Saltgate.') },
        ],
        stream: false,
        task: 'extract',
      },
    ]);
    const message = buildExtractionMessage('Mara walks to Saltgate.');
    const lines = message.split('\n');
    expect(lines).toHaveLength(30);
    expect(lines.slice(0, 5)).toEqual(['Text:', '"""', 'Mara walks to Saltgate.', '"""', '']);
    expect(lines[9]).toBe('      "type": "character" | "location" | "organization" | "lore" | "event",');
    expect(lines[29]).toBe('- Relationship labels should be short and directional (source → target)');
    expect(message.endsWith('\n')).toBe(false);
    expect(worldExtractionPrompt.split('\n')).toHaveLength(5);
  });

  const mara = { type: 'character', name: 'Mara', description: 'A smuggler.' };
  it.each<[string, string | null, ExtractionResult, boolean]>([
    ['a bare object', JSON.stringify({ entities: [mara], relationships: [] }), { entities: [mara], relationships: [] }, false],
    ['an object in a code fence', `\`\`\`json\n${JSON.stringify({ entities: [mara] })}\n\`\`\``, { entities: [mara], relationships: [] }, false],
    ['an object after a sentence', `Here you go: ${JSON.stringify({ entities: [mara] })} Enjoy!`, { entities: [mara], relationships: [] }, false],
    ['an object followed by words: kept whole, so it does not parse', `${JSON.stringify({ entities: [mara] })} Enjoy!`, { entities: [], relationships: [] }, true],
    ['lists that are not lists', '{"entities":{"a":1},"relationships":"none"}', { entities: [], relationships: [] }, false],
    ['the JSON null', 'null', { entities: [], relationships: [] }, true],
    ['no content at all: "{}"', null, { entities: [], relationships: [] }, false],
    ['prose without an object', 'I found nothing.', { entities: [], relationships: [] }, true],
  ])('reads %s', async (_, content, expected, warned) => {
    fakeAiService().answer(() => plainReply(content));
    expect(await extractWorld('text')).toEqual(expected);
    expect(warn.mock.calls.some((call) => call[0] === '[extraction] Failed to parse AI response:')).toBe(warned);
  });

  it.each<[string, () => Response, unknown]>([
    ['a rate limit', () => new Response('', { status: 429 }), RateLimitError],
    ['an error status', () => new Response('down', { status: 502 }), 'AI Worker error 502: down'],
    ['a body that is not JSON', () => new Response('<html>', { status: 200 }), SyntaxError],
  ])('rejects on %s', async (_, reply, error) => {
    fakeAiService().answer(reply);
    const failure = extractWorld('text');
    if (typeof error === 'string') await expect(failure).rejects.toThrow(error);
    else await expect(failure).rejects.toBeInstanceOf(error);
  });
});

describe('mergeArguments', () => {
  it('keeps entities with a name and a type and relationships with both ends and a label, untrimmed', () => {
    const result = {
      entities: [
        { type: ' character ', name: ' Mara ', description: 'A smuggler.' },
        { type: 'location', name: 'Saltgate' },
        { type: 'lore', name: 'The Tide', description: null },
        { type: 'event', name: '   ' },
        { type: '', name: 'Nobody' },
        { name: 'No type' },
        null,
      ],
      relationships: [
        { source: 'Mara', target: 'Saltgate', label: 'lives in' },
        { source: 'Mara', target: ' ', label: 'x' },
        { source: 'Mara', target: 'Saltgate' },
        { source: 3, target: 'Saltgate', label: 'x' },
      ],
    } as ExtractionResult;

    expect(mergeArguments(result)).toEqual({
      newEntities: [
        { entity_type: ' character ', name: ' Mara ', description: 'A smuggler.' },
        { entity_type: 'location', name: 'Saltgate', description: '' },
        { entity_type: 'lore', name: 'The Tide', description: '' },
      ],
      newRelationships: [{ source: 'Mara', target: 'Saltgate', label: 'lives in' }],
    });
  });

  it.each<[string, unknown]>([
    ['a name that is a number', { type: 'character', name: 7 }],
    ['a type that is an object', { type: { kind: 'character' }, name: 'Mara' }],
  ])('throws on %s, so the packet is tried again', (_, entity) => {
    expect(() => mergeArguments({ entities: [entity], relationships: [] } as ExtractionResult)).toThrow(TypeError);
  });
});
