// The co-author's system prompt: the whole open project in view, built from
// the stores at the moment a question is sent.

import type { AiMessage } from './aiClient';
import type { AuthorPreferences } from './preferences';
import { buildDecisionsLog, type MemoryEntry } from './sessionMemory';
import { useChatStore, type ChatMessage } from './useChatStore';
import { buildVoiceBlock, type StyleProfile } from './voiceProfile';
import type { ProjectMeta } from '../shell/types';
import { useProjectStore } from '../shell/useProjectStore';
import { useWorldStore, type WbEntity, type WbRelationship } from '../world/useWorldStore';

export const coAuthorPrompt = [
  "You are the user's dedicated co-author and manuscript expert. You have complete knowledge of this novel.",
  '',
  'Your role:',
  '- Answer any question about the story with precision — characters, plot, timeline, continuity',
  '- Detect and flag inconsistencies across chapters',
  '- Suggest edits and new ideas that are globally consistent with established facts',
  '- Reference specific details from the manuscript when answering',
  '- Remember what was discussed earlier in this conversation',
  '',
  'If something is not established in the manuscript, say so clearly rather than inventing it.',
  'Ground every answer in the manuscript content provided below.',
].join('\n');

// The current chapter is the one part of the prompt that grows without
// bound while the author writes, so it is the one that is cut.
export const chapterExcerptLimit = 24_000;
export const historyTurns = 10;

export interface CoAuthorContext {
  project: ProjectMeta | null;
  activeChapterId: string | null;
  styleProfile: StyleProfile | null;
  preferences: AuthorPreferences | null;
  currentChapterText: string;
  entities: readonly WbEntity[];
  relationships: readonly WbRelationship[];
  memory: readonly MemoryEntry[];
}

function manuscriptBlock(project: ProjectMeta): string {
  const total = project.chapters.reduce((sum, chapter) => sum + chapter.word_count, 0);
  return [
    '=== MANUSCRIPT ===',
    `Title: "${project.title}"`,
    `Genre: ${project.genre}`,
    `Chapters: ${project.chapters.length}`,
    `Total words written: ${total.toLocaleString()}`,
  ].join('\n');
}

function knowledgeGraph(entities: readonly WbEntity[], relationships: readonly WbRelationship[]): string {
  const byType = new Map<string, WbEntity[]>();
  for (const entity of entities) {
    const group = byType.get(entity.entity_type);
    if (group) group.push(entity);
    else byType.set(entity.entity_type, [entity]);
  }
  const lines = ['=== KNOWLEDGE GRAPH ==='];
  for (const [type, group] of byType) {
    lines.push('', `[${type.toUpperCase()}S]`);
    for (const entity of group) {
      lines.push(entity.description ? `• ${entity.name}: ${entity.description}` : `• ${entity.name}`);
    }
  }
  if (relationships.length > 0) {
    const names = new Map<string, string>();
    for (const entity of entities) if (!names.has(entity.id)) names.set(entity.id, entity.name);
    const nameOf = (id: string) => names.get(id) ?? id;
    lines.push('', '[RELATIONSHIPS]');
    for (const relation of relationships) {
      lines.push(`• ${nameOf(relation.source)} ↔ ${nameOf(relation.target)}: ${relation.label}`);
    }
  }
  return lines.join('\n');
}

function isBlank(text: string | undefined): boolean {
  return text === undefined || text.trim() === '';
}

function storySoFar(project: ProjectMeta): string {
  const chapters = [...project.chapters].sort((a, b) => a.order - b.order);
  const summarised = chapters.filter((chapter) => !isBlank(chapter.summary));
  if (summarised.length === 0) return '';
  const lines = [
    '=== STORY SO FAR (chapter summaries) ===',
    ...summarised.map((chapter) => `[${chapter.title}] ${chapter.summary}`),
  ];
  const missing = chapters.filter((chapter) => isBlank(chapter.summary));
  if (missing.length > 0) {
    const titles = missing.map((chapter) => `"${chapter.title}"`).join(', ');
    lines.push(
      '',
      `Note: ${titles} ${missing.length === 1 ? 'has' : 'have'} not been summarised yet (summary is auto-generated once the chapter reaches 300 words).`,
    );
  }
  return lines.join('\n');
}

function currentChapter(context: CoAuthorContext): string {
  const title =
    context.project?.chapters.find((chapter) => chapter.id === context.activeChapterId)?.title ?? 'Current Chapter';
  const text = context.currentChapterText;
  const excerpt =
    text.length > chapterExcerptLimit
      ? `${text.slice(0, chapterExcerptLimit)}\n[… chapter continues beyond this excerpt …]`
      : text;
  return `=== CURRENT CHAPTER: "${title}" ===\n${excerpt}`;
}

export function composeCoAuthorPrompt(context: CoAuthorContext): string {
  const sections = [coAuthorPrompt];
  if (context.project) sections.push(manuscriptBlock(context.project));
  const voice = buildVoiceBlock(context.styleProfile, context.preferences);
  if (voice !== '') sections.push(voice);
  if (context.entities.length > 0) sections.push(knowledgeGraph(context.entities, context.relationships));
  if (context.project && context.project.chapters.length > 0) {
    const story = storySoFar(context.project);
    if (story !== '') sections.push(story);
  }
  if (!isBlank(context.currentChapterText)) sections.push(currentChapter(context));
  const log = buildDecisionsLog(context.memory);
  if (log !== '') sections.push(log);
  return sections.join('\n\n');
}

export function buildCoAuthorPrompt(): string {
  const project = useProjectStore.getState();
  const world = useWorldStore.getState();
  return composeCoAuthorPrompt({
    project: project.activeProject,
    activeChapterId: project.activeChapterId,
    styleProfile: project.styleProfile,
    preferences: project.preferences,
    currentChapterText: project.currentChapterText,
    entities: world.entities,
    relationships: world.relationships,
    memory: useChatStore.getState().memory,
  });
}

// Finished, non-blank messages that are not the program's own error notes,
// two to a turn.
export function recentHistory(turns: number, messages: readonly ChatMessage[] = useChatStore.getState().messages): AiMessage[] {
  return messages
    .filter((message) => !message.isStreaming && message.content.trim() !== '' && !message.content.startsWith('⚠'))
    .slice(-turns * 2)
    .map((message) => ({ role: message.role, content: message.content }));
}
