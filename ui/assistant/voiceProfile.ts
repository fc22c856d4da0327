// The author's voice profile, kept per project in style.json: the AI
// service's judgement of the prose style of a sample of the manuscript. The
// voice block made from it goes into the system prompts of the features that
// write prose for the author, so that their text keeps the author's voice.

import { invoke } from '../shell/bridge';
import { callAiProxy, readAiReply } from './aiClient';
import { stripCodeFences } from './jsonCleanup';
import { buildPreferenceHints, type AuthorPreferences } from './preferences';
import { isObject, loadRecordJson } from './records';

export interface StyleProfile {
  pov: string;
  tense: string;
  sentence_length: string;
  dialogue_ratio: string;
  description_density: string;
  tone: string;
  vocabulary_level: string;
  sample_sentences: string[];
  analyzed_at: string;
  word_count_at_analysis: number;
  // Whatever else the service answered is kept as it came.
  [key: string]: unknown;
}

export const styleAnalysisPrompt = [
  "You are a professional literary editor analyzing a writer's prose style.",
  "Analyze the provided text sample and return a JSON object describing the author's unique writing style.",
  'Return ONLY valid JSON — no markdown fences, no explanation.',
  '',
  '{',
  '  "pov": "first_person" | "third_limited" | "third_omniscient" | "second" | "unknown",',
  '  "tense": "past" | "present" | "unknown",',
  '  "sentence_length": "short" | "medium" | "long",',
  '  "dialogue_ratio": "sparse" | "moderate" | "heavy",',
  '  "description_density": "minimalist" | "moderate" | "rich",',
  '  "tone": "<2-5 word description e.g. \'dark and brooding\' or \'fast-paced and witty\'>",',
  '  "vocabulary_level": "accessible" | "literary" | "genre-specific",',
  '  "sample_sentences": ["<most representative sentence>", "<second sentence>", "<third sentence>"]',
  '}',
  '',
  'Definitions:',
  '- sentence_length: short = avg under 10 words, medium = 10-20, long = over 20',
  '- dialogue_ratio: sparse = under 20% dialogue, moderate = 20-50%, heavy = over 50%',
  '- description_density: minimalist = sparse adjectives/setting, rich = vivid atmosphere',
  '- sample_sentences: pick 3 verbatim sentences that best capture the voice (not the most dramatic)',
].join('\n');

const sampleWordLimit = 2000;
const minimumSampleWords = 300;

// Returns the saved profile, or null for a sample too short to judge and for
// every failure, in which case style.json is left as it was.
export async function analyzeStyle(
  projectId: string,
  textSample: string,
  wordCount: number,
): Promise<StyleProfile | null> {
  // Splitting stops at the sample's last word, however long the text.
  const sample = textSample.split(/\s+/, sampleWordLimit).join(' ');
  if (sample.split(/\s+/).length < minimumSampleWords) return null;

  try {
    const response = await callAiProxy({
      messages: [
        { role: 'system', content: styleAnalysisPrompt },
        { role: 'user', content: `Analyze this writing sample:\n\n${sample}` },
      ],
      stream: false,
      task: 'analyze_style',
    });
    const parsed: unknown = JSON.parse(stripCodeFences(await readAiReply(response, '')));
    // A list or a bare value would be stored as the profile and then read
    // field by field; only an object can be a profile.
    if (!isObject(parsed)) return null;

    const profile = {
      ...parsed,
      analyzed_at: new Date().toISOString(),
      word_count_at_analysis: wordCount,
    } as StyleProfile;
    await invoke('save_style_profile', { projectId, profileJson: JSON.stringify(profile, null, 2) });
    return profile;
  } catch {
    return null;
  }
}

export async function loadStyleProfile(projectId: string): Promise<StyleProfile | null> {
  const parsed = await loadRecordJson('load_style_profile', projectId);
  return isObject(parsed) ? (parsed as StyleProfile) : null;
}

const viewpointLabels = new Map([
  ['first_person', 'first-person'],
  ['third_limited', 'third-person limited'],
  ['third_omniscient', 'third-person omniscient'],
  ['second', 'second-person'],
  ['unknown', 'unspecified POV'],
]);

export function buildVoiceBlock(
  profile: StyleProfile | null,
  preferences?: AuthorPreferences | null,
): string {
  if (!profile) return '';
  const pov = String(profile.pov);
  const lines = [
    '=== AUTHOR VOICE PROFILE ===',
    `POV: ${viewpointLabels.get(pov) ?? pov} | Tense: ${profile.tense}`,
    `Sentences: ${profile.sentence_length} length | Dialogue: ${profile.dialogue_ratio} | Description: ${profile.description_density}`,
    `Tone: ${profile.tone} | Vocabulary: ${profile.vocabulary_level}`,
  ];
  // A profile without a list of sentences is read as having none.
  const sentences = Array.isArray(profile.sample_sentences) ? profile.sample_sentences : [];
  if (sentences.length > 0) {
    lines.push('Representative lines:', ...sentences.slice(0, 3).map((sentence) => `  - "${sentence}"`));
  }
  const hints = preferences ? buildPreferenceHints(preferences) : '';
  if (hints !== '') lines.push('', `Author preferences: ${hints}`);
  lines.push(
    'Preserve this voice exactly. Do not alter the rhythm, soften the tone, or change the narrative style.',
    '='.repeat(28),
  );
  return lines.join('\n');
}
