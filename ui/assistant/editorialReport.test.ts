import { afterEach, describe, expect, it, vi } from 'vitest';

import type { ChapterMeta } from '../shell/types';
import { buildStoryData, editorialReportPrompt, requestEditorialReport, type ReportRequest } from './editorialReport';
import { fakeAiService, plainReply } from './testSupport';

afterEach(() => vi.unstubAllGlobals());

const chapter = (title: string, change: Partial<ChapterMeta> = {}): ChapterMeta => ({
  id: title,
  title,
  order: 0,
  word_count: 1200,
  created_at: '1',
  updated_at: '2',
  ...change,
});

const request: ReportRequest = {
  title: 'The Salt Road',
  genre: 'Novel',
  chapters: [chapter('Arrival', { summary: 'Mara lands.' }), chapter('Storm'), chapter('Calm', { summary: '' })],
  entities: [{ name: 'Mara', entity_type: 'character', description: 'A sailor' }],
  relationships: [{ source: 'Mara', target: 'e-gone', label: 'owes' }],
};

describe('buildStoryData', () => {
  it('writes the outline with two-space indentation in the agreed key order', () => {
    expect(buildStoryData(request)).toBe(
      JSON.stringify(
        {
          title: 'The Salt Road',
          genre: 'Novel',
          chapter_count: 3,
          chapters: [
            { title: 'Arrival', word_count: 1200, summary: 'Mara lands.' },
            { title: 'Storm', word_count: 1200, summary: '(no summary yet)' },
            { title: 'Calm', word_count: 1200, summary: '' },
          ],
          entities: [{ name: 'Mara', type: 'character', description: 'A sailor' }],
          relationships: [{ from: 'Mara', to: 'e-gone', label: 'owes' }],
        },
        null,
        2,
      ),
    );
  });
});

describe('requestEditorialReport', () => {
  const report = { overall_score: 75, summary: 'Solid.', issues: [], strengths: ['Voice'], suggestions: [] };

  it('asks for the report with the story data and reads a fenced answer', async () => {
    const ai = fakeAiService();
    ai.answer(() => plainReply(`\`\`\`json\n${JSON.stringify(report)}\n\`\`\``));

    await expect(requestEditorialReport(request)).resolves.toEqual(report);
    expect(ai.requests).toEqual([
      {
        messages: [
          { role: 'system', content: editorialReportPrompt },
          { role: 'user', content: `Analyse this story:\n\n${buildStoryData(request)}` },
        ],
        stream: false,
        task: 'brainstorm',
      },
    ]);
  });

  it('reads a list left out as an empty one', async () => {
    const issue = { type: 'tone', severity: 'urgent', title: 'Gap', detail: 'd', chapter: 'Storm' };
    fakeAiService().answer(() => plainReply(JSON.stringify({ overall_score: 0, summary: 's', issues: [issue] })));
    await expect(requestEditorialReport(request)).resolves.toEqual({
      overall_score: 0,
      summary: 's',
      issues: [issue],
      strengths: [],
      suggestions: [],
    });
  });

  it.each<[string, () => Response]>([
    ['text before the fence', () => plainReply(`Here it is:\n\`\`\`json\n${JSON.stringify(report)}\n\`\`\``)],
    ['an answer that is a list', () => plainReply('[]')],
    ['an answer without content', () => plainReply(null)],
    ['a failure status', () => new Response('oops', { status: 500 })],
    ['an empty object', () => plainReply('{}')],
    ...[undefined, '75', null, true, -1, 100.5].map((score): [string, () => Response] => [
      `a score of ${JSON.stringify(score)}`,
      () => plainReply(JSON.stringify({ ...report, overall_score: score })),
    ]),
    ...['issues', 'strengths', 'suggestions'].flatMap((list): Array<[string, () => Response]> => [
      [`${list} that are not a list`, () => plainReply(JSON.stringify({ ...report, [list]: 'none' }))],
      [`${list} that are null`, () => plainReply(JSON.stringify({ ...report, [list]: null }))],
    ]),
    ...[{ point: 'Voice' }, 7, null, ['Voice']].flatMap((item): Array<[string, () => Response]> => [
      [`a strength of ${JSON.stringify(item)}`, () => plainReply(JSON.stringify({ ...report, strengths: ['Pace', item] }))],
      [`a suggestion of ${JSON.stringify(item)}`, () => plainReply(JSON.stringify({ ...report, suggestions: [item] }))],
    ]),
    ...[
      'a text',
      null,
      { severity: 'high', title: 't', detail: 'd' },
      { type: 'pacing', title: 't', detail: 'd' },
      { type: 'pacing', severity: 'high', detail: 'd' },
      { type: 'pacing', severity: 'high', title: 't' },
      { type: 'pacing', severity: 'high', title: { text: 't' }, detail: 'd' },
      { type: 'pacing', severity: 3, title: 't', detail: 'd' },
      { type: 'pacing', severity: 'high', title: 't', detail: 'd', chapter: 2 },
      { type: 'pacing', severity: 'high', title: 't', detail: 'd', chapter: null },
    ].map((issue): [string, () => Response] => [
      `an issue of ${JSON.stringify(issue)}`,
      () => plainReply(JSON.stringify({ ...report, issues: [issue] })),
    ]),
  ])('fails for %s', async (_, reply) => {
    fakeAiService().answer(reply);
    await expect(requestEditorialReport(request)).rejects.toThrow();
  });
});
