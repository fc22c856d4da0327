// The beta read's editorial report: the AI service reads the project's
// outline and story world and answers a score, issues, strengths and
// suggestions.

import { callAiProxy, readAiReply } from './aiClient';
import { stripCodeFences } from './jsonCleanup';
import { isObject } from './records';
import type { ChapterMeta } from '../shell/types';

export interface EditorialIssue {
  type: string;
  severity: string;
  title: string;
  detail: string;
  chapter?: string;
}

export interface EditorialReport {
  overall_score: number;
  summary: string;
  issues: EditorialIssue[];
  strengths: string[];
  suggestions: string[];
}

export interface ReportRequest {
  title: string;
  genre: string;
  chapters: readonly ChapterMeta[];
  entities: ReadonlyArray<{ name: string; entity_type: string; description: string }>;
  // Both ends given as entity names.
  relationships: ReadonlyArray<{ source: string; target: string; label: string }>;
}

export const editorialReportPrompt = [
  'You are a professional manuscript editor and story analyst.',
  'Analyse the provided story data and return a structured editorial report.',
  'Be specific — reference actual character names, chapter titles, and relationship labels from the data.',
  'Return ONLY valid JSON matching this exact shape (no markdown fences):',
  '{',
  '  "overall_score": <integer 0-100>,',
  '  "summary": "<2-3 sentence editorial overview>",',
  '  "issues": [',
  '    {',
  '      "type": "<dead_branch|pacing|consistency|weak_relation>",',
  '      "severity": "<high|medium|low>",',
  '      "title": "<short issue title>",',
  '      "detail": "<specific explanation referencing story data>",',
  '      "chapter": "<chapter title if applicable, else omit>"',
  '    }',
  '  ],',
  '  "strengths": ["<specific strength>", ...],',
  '  "suggestions": ["<actionable suggestion>", ...]',
  '}',
  'Issue type guide:',
  '- dead_branch: plot thread or character arc introduced but never resolved',
  '- pacing: chapter length imbalance, repetitive structure, or momentum issues',
  '- consistency: character trait, fact, or timeline contradiction',
  '- weak_relation: relationship between characters that is underdeveloped or unclear',
].join('\n');

export function buildStoryData(request: ReportRequest): string {
  const data = {
    title: request.title,
    genre: request.genre,
    chapter_count: request.chapters.length,
    chapters: request.chapters.map((chapter) => ({
      title: chapter.title,
      word_count: chapter.word_count,
      summary: chapter.summary ?? '(no summary yet)',
    })),
    entities: request.entities.map((entity) => ({
      name: entity.name,
      type: entity.entity_type,
      description: entity.description,
    })),
    relationships: request.relationships.map((relation) => ({
      from: relation.source,
      to: relation.target,
      label: relation.label,
    })),
  };
  return JSON.stringify(data, null, 2);
}

const isText = (value: unknown): value is string => typeof value === 'string';

// An issue as the view shows it: its type, severity, title and detail as
// text (a type or severity outside the prompt's still shows, with the link
// sign and the grey card), and a chapter only when it names one.
function isIssue(value: unknown): value is EditorialIssue {
  return (
    isObject(value) &&
    isText(value.type) &&
    isText(value.severity) &&
    isText(value.title) &&
    isText(value.detail) &&
    (value.chapter === undefined || isText(value.chapter))
  );
}

// A list the answer left out reads as empty, as a report with nothing to say
// there; a list that is there holds only what the view can show, or the
// answer is not a report.
function listOf<T>(value: unknown, isItem: (item: unknown) => item is T, name: string): T[] {
  if (value === undefined) return [];
  if (!Array.isArray(value) || !value.every(isItem)) throw new Error(`The editorial report's ${name} are not a list of its items`);
  return value;
}

// Rejects on a failed request and on an answer that is not a report: the
// view shows the score and every item of the three lists, so an answer
// without a score from 0 to 100, or with an item the view cannot show, is a
// failed answer, never a report that shows "undefined" or "[object Object]".
export async function requestEditorialReport(request: ReportRequest): Promise<EditorialReport> {
  const response = await callAiProxy({
    messages: [
      { role: 'system', content: editorialReportPrompt },
      { role: 'user', content: `Analyse this story:\n\n${buildStoryData(request)}` },
    ],
    stream: false,
    task: 'brainstorm',
  });
  const parsed: unknown = JSON.parse(stripCodeFences(await readAiReply(response, '')));
  if (!isObject(parsed)) throw new Error('The editorial report is not a JSON object');
  const score = parsed.overall_score;
  if (typeof score !== 'number' || !(score >= 0 && score <= 100)) throw new Error('The editorial report has no score from 0 to 100');
  return {
    ...parsed,
    issues: listOf(parsed.issues, isIssue, 'issues'),
    strengths: listOf(parsed.strengths, isText, 'strengths'),
    suggestions: listOf(parsed.suggestions, isText, 'suggestions'),
  } as unknown as EditorialReport;
}
