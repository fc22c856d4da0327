import { describe, expect, it } from 'vitest';

import type { ChapterMeta, ProjectMeta } from '../shell/types';
import type { WbEntity, WbRelationship } from '../world/useWorldStore';
import { coAuthorPrompt, composeCoAuthorPrompt, recentHistory, type CoAuthorContext } from './coAuthorPrompt';
import type { ChatMessage } from './useChatStore';
import type { StyleProfile } from './voiceProfile';

const chapter = (id: string, order: number, change: Partial<ChapterMeta> = {}): ChapterMeta => ({
  id,
  title: `Chapter ${id}`,
  order,
  word_count: 0,
  created_at: '1',
  updated_at: '1',
  ...change,
});

const project = (chapters: ChapterMeta[]): ProjectMeta => ({
  id: 'p1',
  title: 'The Salt Road',
  genre: 'Novel',
  created_at: '1',
  updated_at: '1',
  chapters,
});

const empty: CoAuthorContext = {
  project: null,
  activeChapterId: null,
  styleProfile: null,
  preferences: null,
  currentChapterText: '',
  entities: [],
  relationships: [],
  memory: [],
};

const sections = (context: Partial<CoAuthorContext>) => composeCoAuthorPrompt({ ...empty, ...context }).split('\n\n');

const entity = (id: string, entity_type: string, name: string, description = ''): WbEntity => ({
  id,
  entity_type,
  name,
  description,
  x: 0,
  y: 0,
});

describe('composeCoAuthorPrompt', () => {
  it('is only the co-author instructions when nothing is open or known', () => {
    expect(composeCoAuthorPrompt(empty)).toBe(coAuthorPrompt);
  });

  it('puts every section in its place, separated by blank lines', () => {
    const profile = { pov: 'second', sample_sentences: [] } as unknown as StyleProfile;
    const prompt = composeCoAuthorPrompt({
      project: project([chapter('a', 0, { summary: 'Mara leaves.', word_count: 12000 }), chapter('b', 1, { word_count: 345 })]),
      activeChapterId: 'b',
      styleProfile: profile,
      preferences: null,
      currentChapterText: 'The rain came.',
      entities: [entity('e1', 'character', 'Mara', 'A sailor')],
      relationships: [],
      memory: [{ id: 'm', date: '2026-01-02', summary: 'Mara lives.', tags: [] }],
    });
    const headings = prompt.split('\n').filter((line) => line.startsWith('=== '));
    expect(headings).toEqual([
      '=== MANUSCRIPT ===',
      '=== AUTHOR VOICE PROFILE ===',
      '=== KNOWLEDGE GRAPH ===',
      '=== STORY SO FAR (chapter summaries) ===',
      '=== CURRENT CHAPTER: "Chapter b" ===',
      '=== STORY DECISIONS LOG ===',
    ]);
    expect(prompt).toContain(
      '=== MANUSCRIPT ===\nTitle: "The Salt Road"\nGenre: Novel\nChapters: 2\nTotal words written: 12,345\n\n',
    );
    expect(prompt.startsWith(`${coAuthorPrompt}\n\n=== MANUSCRIPT ===`)).toBe(true);
  });

  it('groups entities by type in order of first appearance', () => {
    const graph = composeCoAuthorPrompt({
      ...empty,
      entities: [
        entity('c1', 'character', 'Mara', 'A sailor'),
        entity('l1', 'location', 'Saltmere'),
        entity('c2', 'character', 'Ivo', 'Her brother'),
        entity('x1', 'lore', 'The Tide Pact', 'An old oath'),
      ],
      relationships: [
        { id: 'r1', source: 'c1', target: 'c2', label: 'siblings' },
        { id: 'r2', source: 'gone', target: 'l1', label: 'born in' },
      ],
    }).slice(coAuthorPrompt.length + 2);
    expect(graph).toBe(
      [
        '=== KNOWLEDGE GRAPH ===',
        '',
        '[CHARACTERS]',
        '• Mara: A sailor',
        '• Ivo: Her brother',
        '',
        '[LOCATIONS]',
        '• Saltmere',
        '',
        '[LORES]',
        '• The Tide Pact: An old oath',
        '',
        '[RELATIONSHIPS]',
        '• Mara ↔ Ivo: siblings',
        '• gone ↔ Saltmere: born in',
      ].join('\n'),
    );
  });

  it('lists relationships only when there are entities', () => {
    const relationships: WbRelationship[] = [{ id: 'r1', source: 'a', target: 'b', label: 'x' }];
    expect(composeCoAuthorPrompt({ ...empty, relationships })).toBe(coAuthorPrompt);
  });

  it.each<[string, ChapterMeta[], string | null]>([
    [
      'one summary among three, noting the other two with "have"',
      [chapter('1', 0), chapter('2', 1, { summary: 'They meet.' }), chapter('3', 2, { summary: '  ' })],
      '=== STORY SO FAR (chapter summaries) ===\n[Chapter 2] They meet.\n\nNote: "Chapter 1", "Chapter 3" have not been summarised yet (summary is auto-generated once the chapter reaches 300 words).',
    ],
    [
      'one chapter without a summary with "has"',
      [chapter('2', 1, { summary: 'Second.' }), chapter('1', 0, { summary: 'First.' }), chapter('3', 2)],
      '=== STORY SO FAR (chapter summaries) ===\n[Chapter 1] First.\n[Chapter 2] Second.\n\nNote: "Chapter 3" has not been summarised yet (summary is auto-generated once the chapter reaches 300 words).',
    ],
    ['every chapter summarised without a note', [chapter('1', 0, { summary: 'All.' })], '=== STORY SO FAR (chapter summaries) ===\n[Chapter 1] All.'],
    ['no summary at all as no block', [chapter('1', 0), chapter('2', 1, { summary: '' })], null],
  ])('gives the story so far for %s', (_, chapters, expected) => {
    const found = composeCoAuthorPrompt({ ...empty, project: project(chapters) })
      .split('\n\n=== ')
      .find((section) => section.startsWith('STORY SO FAR'));
    expect(found === undefined ? null : `=== ${found}`).toBe(expected);
  });

  it.each<[string, number, boolean]>([
    ['24,000 characters whole', 24_000, false],
    ['24,001 characters cut to 24,000 with the marker', 24_001, true],
  ])('sends a chapter of %s', (_, length, cut) => {
    const text = 'x'.repeat(length - 1) + 'y';
    const last = sections({ currentChapterText: text }).at(-1)!;
    const expectedText = cut ? `${'x'.repeat(24_000)}\n[… chapter continues beyond this excerpt …]` : text;
    expect(last).toBe(`=== CURRENT CHAPTER: "Current Chapter" ===\n${expectedText}`);
  });

  it('leaves out a blank chapter text', () => {
    expect(composeCoAuthorPrompt({ ...empty, currentChapterText: ' \n\t ' })).toBe(coAuthorPrompt);
  });
});

describe('recentHistory', () => {
  const message = (n: number, change: Partial<ChatMessage> = {}): ChatMessage => ({
    id: `m${n}`,
    role: n % 2 === 0 ? 'user' : 'assistant',
    content: `message ${n}`,
    isStreaming: false,
    ...change,
  });

  it('takes the last 20 finished messages of 30', () => {
    const messages = Array.from({ length: 30 }, (_, n) => message(n));
    expect(recentHistory(10, messages)).toEqual(
      messages.slice(10).map(({ role, content }) => ({ role, content })),
    );
  });

  it('never takes error messages, streaming messages or blank ones', () => {
    const messages = [
      message(0),
      message(1, { content: '⚠ AI Worker error 500: boom' }),
      message(2, { content: '   ' }),
      message(3, { isStreaming: true }),
      message(4),
    ];
    expect(recentHistory(10, messages)).toEqual([
      { role: 'user', content: 'message 0' },
      { role: 'user', content: 'message 4' },
    ]);
  });
});
