import { afterEach, describe, expect, it, vi } from 'vitest';

import { RateLimitError } from '../assistant/aiClient';
import { fakeAiService, plainReply } from '../assistant/testSupport';
import { chapterBriefPrompt, generateChapterBrief } from './generateChapterBrief';

afterEach(() => vi.unstubAllGlobals());

const words = (count: number) => Array.from({ length: count }, (_, n) => `w${n}`).join(' ');

describe('generateChapterBrief', () => {
  it.each<[string, string, string]>([
    ['6000 words unchanged', words(6000), words(6000)],
    ['6001 words cut to the first 6000 and "…"', words(6001), `${words(6000)}…`],
    ['white space kept in a short text', 'Mara\n\n waits.', 'Mara\n\n waits.'],
  ])('sends %s', async (_, text, sent) => {
    const ai = fakeAiService();
    ai.answer(() => plainReply('  EVENTS: Mara waits.\n'));

    expect(await generateChapterBrief({ title: 'Low Tide', genre: 'Fantasy', text })).toBe('EVENTS: Mara waits.');
    expect(ai.requests).toEqual([
      {
        messages: [
          { role: 'system', content: chapterBriefPrompt },
          { role: 'user', content: `Genre: Fantasy\nChapter: "Low Tide"\n\n${sent}` },
        ],
        stream: false,
        task: 'brainstorm',
      },
    ]);
  });

  it('has a prompt of 21 lines', () => {
    const lines = chapterBriefPrompt.split('\n');
    expect(lines).toHaveLength(21);
    expect(lines[18]).toBe('- Include concrete details: if a character drives an AMG, write "drives a Mercedes-AMG", not "drives a car".');
  });

  it.each<[string, string | null]>([
    ['no content', null],
    ['only white space', ' \n '],
  ])('answers "" for %s', async (_, content) => {
    fakeAiService().answer(() => plainReply(content));
    expect(await generateChapterBrief({ title: 't', genre: 'g', text: 'x' })).toBe('');
  });

  it.each<[string, () => Response, unknown]>([
    ['a rate limit', () => new Response('', { status: 429 }), RateLimitError],
    ['an error status', () => new Response('bad key', { status: 401 }), 'AI Worker error 401: bad key'],
    ['a body that is not JSON', () => new Response('oops', { status: 200 }), SyntaxError],
  ])('rejects on %s', async (_, reply, error) => {
    fakeAiService().answer(reply);
    const brief = generateChapterBrief({ title: 't', genre: 'g', text: 'x' });
    if (typeof error === 'string') await expect(brief).rejects.toThrow(error);
    else await expect(brief).rejects.toBeInstanceOf(error);
  });
});
