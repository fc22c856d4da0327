import { afterEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../shell/bridge';
import { defaultPreferences, loadPreferences, type AuthorPreferences } from './preferences';
import { fakeAiService, fakeCommands, plainReply } from './testSupport';
import { analyzeStyle, buildVoiceBlock, loadStyleProfile, styleAnalysisPrompt, type StyleProfile } from './voiceProfile';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  setTransport(null);
});

const words = (count: number) => Array.from({ length: count }, (_, index) => `w${index}`).join(' ');

describe('analyzeStyle', () => {
  const answer = '{"pov":"first_person","tone":"wry","sample_sentences":["A."]}';

  function setUp(reply: () => Response = () => plainReply(answer), save: () => unknown = () => null) {
    const ai = fakeAiService();
    ai.answer(reply);
    const calls = fakeCommands({ save_style_profile: save });
    return { ai, calls };
  }

  it.each([
    [299, false],
    [300, true],
  ])('with a sample of %i words sends a request: %s', async (count, sent) => {
    const { ai } = setUp();
    const profile = await analyzeStyle('p1', words(count), count);
    expect(ai.requests).toHaveLength(sent ? 1 : 0);
    expect(profile === null).toBe(!sent);
  });

  it('sends the first 2,000 words joined by single blanks', async () => {
    const { ai } = setUp();
    const text = words(5000).replaceAll(' ', ' \n\t');
    await analyzeStyle('p1', text, 5000);
    expect(ai.requests[0]).toEqual({
      messages: [
        { role: 'system', content: styleAnalysisPrompt },
        { role: 'user', content: `Analyze this writing sample:\n\n${words(2000)}` },
      ],
      stream: false,
      task: 'analyze_style',
    });
  });

  it('saves the answer without its fence, stamped, in the service key order', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-01T09:30:00.000Z'));
    const { calls } = setUp(() =>
      plainReply('```json\n{"pov":"second","word_count_at_analysis":1,"tone":"dark and brooding"}\n```'),
    );

    const profile = await analyzeStyle('p1', words(400), 1234);

    const saved = {
      pov: 'second',
      word_count_at_analysis: 1234,
      tone: 'dark and brooding',
      analyzed_at: '2026-03-01T09:30:00.000Z',
    };
    expect(profile).toEqual(saved);
    expect(calls).toEqual([
      { cmd: 'save_style_profile', args: { projectId: 'p1', profileJson: JSON.stringify(saved, null, 2) } },
    ]);
    expect(Object.keys(JSON.parse(calls[0].args.profileJson as string))).toEqual([
      'pov',
      'word_count_at_analysis',
      'tone',
      'analyzed_at',
    ]);
  });

  it.each<[string, () => Response, () => unknown, number]>([
    ['an answer that is not JSON', () => plainReply('I think the style is lovely.'), () => null, 0],
    ['an answer that is a JSON list', () => plainReply('[{"pov":"second"}]'), () => null, 0],
    ['an answer that is a JSON text', () => plainReply('"literary"'), () => null, 0],
    ['an answer without content', () => plainReply(null), () => null, 0],
    ['a failure status', () => new Response('', { status: 502 }), () => null, 0],
    ['a rate limit', () => new Response('', { status: 429 }), () => null, 0],
    ['a failed save', () => plainReply(answer), () => { throw 'No space left on device (os error 28)'; }, 1],
  ])('gives null for %s', async (_, reply, save, saves) => {
    const { calls } = setUp(reply, save);
    await expect(analyzeStyle('p1', words(400), 400)).resolves.toBeNull();
    expect(calls.filter((call) => call.cmd === 'save_style_profile')).toHaveLength(saves);
  });
});

describe('loading the per-project records', () => {
  it.each<[string, () => unknown, unknown]>([
    ['null', () => null, null],
    ['an empty text', () => '', null],
    ['a failed command', () => { throw 'Permission denied (os error 13)'; }, null],
    ['text that is not JSON', () => '{"pov":', null],
    ['a JSON list', () => '[]', null],
    ['a record', () => '{\n  "pov": "second"\n}', { pov: 'second' }],
  ])('reads %s as %j', async (_, answer, expected) => {
    fakeCommands({ load_style_profile: answer, load_preferences: answer });
    await expect(loadStyleProfile('p1')).resolves.toEqual(expected);
    await expect(loadPreferences('p1')).resolves.toEqual(expected);
  });
});

const profile: StyleProfile = {
  pov: 'third_limited',
  tense: 'past',
  sentence_length: 'medium',
  dialogue_ratio: 'moderate',
  description_density: 'rich',
  tone: 'dark and brooding',
  vocabulary_level: 'literary',
  sample_sentences: ['One.', 'Two.', 'Three.', 'Four.', 'Five.'],
  analyzed_at: '2026-03-01T09:30:00.000Z',
  word_count_at_analysis: 1500,
};

const closing = [
  'Preserve this voice exactly. Do not alter the rhythm, soften the tone, or change the narrative style.',
  '============================',
];

describe('buildVoiceBlock', () => {
  it('is empty without a profile', () => {
    expect(buildVoiceBlock(null, defaultPreferences())).toBe('');
  });

  it('shows the profile with its first three sentences', () => {
    expect(buildVoiceBlock(profile)).toBe(
      [
        '=== AUTHOR VOICE PROFILE ===',
        'POV: third-person limited | Tense: past',
        'Sentences: medium length | Dialogue: moderate | Description: rich',
        'Tone: dark and brooding | Vocabulary: literary',
        'Representative lines:',
        '  - "One."',
        '  - "Two."',
        '  - "Three."',
        ...closing,
      ].join('\n'),
    );
  });

  it.each([
    ['first_person', 'first-person'],
    ['third_omniscient', 'third-person omniscient'],
    ['second', 'second-person'],
    ['unknown', 'unspecified POV'],
    ['omniscient-ish', 'omniscient-ish'],
    ['constructor', 'constructor'],
  ])('labels the viewpoint %s as %s', (pov, label) => {
    expect(buildVoiceBlock({ ...profile, pov }).split('\n')[1]).toBe(`POV: ${label} | Tense: past`);
  });

  it.each<[string, unknown]>([
    ['an empty list', []],
    ['no list at all', undefined],
  ])('has no "Representative lines:" for %s of sentences', (_, sentences) => {
    const block = buildVoiceBlock({ ...profile, sample_sentences: sentences as string[] });
    expect(block).not.toContain('Representative lines:');
    expect(block.split('\n').slice(-2)).toEqual(closing);
  });

  it.each<[string, AuthorPreferences | null | undefined, string[]]>([
    ['without preferences', undefined, []],
    ['with null preferences', null, []],
    ['with preferences that give no hint', defaultPreferences(), []],
    [
      'with preferences that give hints',
      { ...defaultPreferences(), inline_uses: { Expand: 4 }, ghost_write_keeps: 1, ghost_write_cancels: 4 },
      ['', 'Author preferences: favors "Expand" edits; tends to shorten AI-written content'],
    ],
  ])('adds the preferences line only %s that give hints', (_, preferences, extra) => {
    const lines = buildVoiceBlock({ ...profile, sample_sentences: [] }, preferences).split('\n');
    expect(lines.slice(4, -2)).toEqual(extra);
  });
});
