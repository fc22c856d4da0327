import { afterEach, describe, expect, it, vi } from 'vitest';

import { fakeAiService, plainReply } from '../assistant/testSupport';
import { changeFinderPrompt, findChanges, readChanges } from './findChanges';
import { words } from './testSupport';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('changeFinderPrompt', () => {
  it('asks for bare JSON in nineteen lines, with its dashes and arrow as written', () => {
    const lines = changeFinderPrompt.split('\n');
    expect(lines).toHaveLength(19);
    expect(lines[0]).toBe("You are analyzing a novel manuscript chapter to implement a specific author's change.");
    expect(lines[7]).toBe('    { "find": "exact phrase from the text", "replace": "corrected phrase" }');
    expect(lines[13]).toBe('- Prefer SHORT, SPECIFIC phrases (3\u20136 words) over long sentences \u2014 shorter phrases match more reliably');
    expect(lines[15]).toBe('  Example: changing "AMG" to "BMW M5" \u2192 catch "the AMG", "his AMG", "AMG\'s engine", "silver AMG"');
    expect(lines[18]).toBe('- If this chapter has no relevant mentions, return: { "changes": [] }');
    expect([lines[3], lines[10]]).toEqual(['', '']);
  });
});

describe('findChanges', () => {
  it('sends one plain extract request with the instruction and the chapter between triple quotes', async () => {
    const ai = fakeAiService();
    ai.answer(() => plainReply('{"changes":[{"find":"the AMG","replace":"the BMW M5"}]}'));
    const changes = await findChanges({ chapterText: '  Marcus parked the AMG.', instruction: 'Marcus drives a BMW M5' });

    expect(changes).toEqual([{ find: 'the AMG', replace: 'the BMW M5' }]);
    expect(ai.requests).toEqual([
      {
        messages: [
          { role: 'system', content: changeFinderPrompt },
          {
            role: 'user',
            content: 'Change to apply: "Marcus drives a BMW M5"\n\nChapter text:\n"""\n  Marcus parked the AMG.\n"""',
          },
        ],
        stream: false,
        task: 'extract',
      },
    ]);
  });

  it.each([
    [5000, false],
    [5001, true],
  ])('a chapter of %i words is cut: %s', async (count, cut) => {
    const ai = fakeAiService();
    ai.answer(() => plainReply('{"changes":[]}'));
    await findChanges({ chapterText: words(count), instruction: 'x' });
    const sent = ai.requests[0].messages[1].content.split('\n')[4];
    expect(sent).toBe(cut ? `${words(5000)}…` : words(count));
  });

  it.each([
    ['the service fails', () => new Response('boom', { status: 500 }), 'AI Worker error 500: boom'],
    ['the answer body is not JSON', () => new Response('<html>', { status: 200 }), SyntaxError],
  ])('rejects when %s', async (_name, reply, error) => {
    const ai = fakeAiService();
    ai.answer(reply);
    await expect(findChanges({ chapterText: 'text', instruction: 'x' })).rejects.toThrow(error);
  });

  it('proposes nothing for an answer without content', async () => {
    const ai = fakeAiService();
    ai.answer(() => plainReply(null));
    expect(await findChanges({ chapterText: 'text', instruction: 'x' })).toEqual([]);
  });
});

describe('readChanges', () => {
  const pair = { find: 'the AMG', replace: 'the BMW' };
  it.each<[string, string, unknown[]]>([
    ['bare JSON', '{"changes":[{"find":"the AMG","replace":"the BMW"}]}', [pair]],
    ['a fenced block', '```json\n{"changes":[{"find":"the AMG","replace":"the BMW"}]}\n```', [pair]],
    ['prose around the object', 'Here you go: {"changes":[{"find":"the AMG","replace":"the BMW"}]} Hope it helps.', [pair]],
    ['prose around a fence', 'Sure!\n```\n{"changes":[{"find":"the AMG","replace":"the BMW"}]}\n```\nDone.', [pair]],
    ['no changes', '{ "changes": [] }', []],
    ['an empty or blank find', '{"changes":[{"find":"","replace":"a"},{"find":"  ","replace":"b"},{"find":"the AMG","replace":"the BMW"}]}', [pair]],
    ['a numeric or missing replace', '{"changes":[{"find":"x","replace":5},{"find":"y"},{"find":"the AMG","replace":"the BMW"}]}', [pair]],
    ['an empty replace, which deletes', '{"changes":[{"find":"very ","replace":""}]}', [{ find: 'very ', replace: '' }]],
    ['a find with spaces around it, kept as it is', '{"changes":[{"find":" AMG ","replace":" BMW "}]}', [{ find: ' AMG ', replace: ' BMW ' }]],
    ['extra keys, which are left behind', '{"changes":[{"find":"the AMG","replace":"the BMW","why":"car"}]}', [pair]],
    ['a null entry', '{"changes":[{"find":"the AMG","replace":"the BMW"},null]}', []],
    ['changes that is not a list', '{"changes":{"find":"a","replace":"b"}}', []],
    ['no changes key', '{"edits":[]}', []],
    ['not JSON', 'I could not find anything.', []],
    ['null', 'null', []],
  ])('%s', (_name, answer, expected) => {
    expect(readChanges(answer)).toEqual(expected);
  });
});
