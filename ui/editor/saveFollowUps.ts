// After a chapter is loaded or saved, two requests keep the AI's picture of
// the manuscript current: a brief for a chapter that has none, and a new
// analysis of the author's style once the manuscript has grown enough.
// Nothing waits for them and their failures change nothing.

import type { StyleProfile } from '../assistant/voiceProfile';
import type { ProjectMeta } from '../shell/types';
import type { ChapterRef, SavedChapter } from './chapterAutosave';
import { countWords } from './chapterText';

// A chapter without a summary gets a brief from this many words on.
export const briefThreshold = 300;
// The project total that starts the first style analysis.
export const firstAnalysisWords = 1500;
// The growth of the project total since the last analysis that starts another.
export const furtherAnalysisGrowth = 5000;

export interface FollowUpDeps {
  activeProject(): ProjectMeta | null;
  styleProfile(): StyleProfile | null;
  generateChapterBrief(request: { title: string; genre: string; text: string }): Promise<string>;
  saveChapterSummary(chapterId: string, summary: string, projectId: string): Promise<void>;
  analyzeStyle(projectId: string, textSample: string, wordCount: number): Promise<StyleProfile | null>;
  setStyleProfile(profile: StyleProfile): void;
}

export function briefWanted(summary: string | undefined | null, wordCount: number): boolean {
  return (summary === undefined || summary === null || summary === '') && wordCount >= briefThreshold;
}

export function analysisWanted(total: number, profile: StyleProfile | null): boolean {
  if (profile === null) return total >= firstAnalysisWords;
  const at = typeof profile.word_count_at_analysis === 'number' ? profile.word_count_at_analysis : 0;
  return total - at >= furtherAnalysisGrowth;
}

function requestBrief(
  deps: FollowUpDeps,
  project: ProjectMeta,
  chapterId: string,
  text: string,
  keep: () => boolean,
): void {
  const chapter = project.chapters.find((candidate) => candidate.id === chapterId);
  if (!chapter) return;
  deps
    .generateChapterBrief({ title: chapter.title, genre: project.genre, text })
    .then((brief) => {
      if (brief !== '' && keep()) return deps.saveChapterSummary(chapterId, brief, project.id);
    })
    .catch(() => {
      // The next load or save asks again.
    });
}

// After a chapter document has been loaded into the editor. The brief is
// stored only while the writer is still in that chapter.
export function loadFollowUp(deps: FollowUpDeps, chapter: ChapterRef, text: string, alive: () => boolean): void {
  const project = deps.activeProject();
  if (!project || project.id !== chapter.projectId) return;
  const meta = project.chapters.find((candidate) => candidate.id === chapter.chapterId);
  if (!meta || !briefWanted(meta.summary, countWords(text))) return;
  requestBrief(deps, project, chapter.chapterId, text, alive);
}

// After a successful save. Both follow-ups belong to the saved chapter's
// project: once the writer has opened another project, that project's
// chapters and style profile are not the saved chapter's, and both are left.
export function saveFollowUps(deps: FollowUpDeps, saved: SavedChapter): void {
  const project = deps.activeProject();
  if (!project || project.id !== saved.projectId) return;

  const meta = project.chapters.find((candidate) => candidate.id === saved.chapterId);
  if (meta && briefWanted(meta.summary, saved.wordCount)) {
    requestBrief(deps, project, saved.chapterId, saved.text, () => true);
  }

  const total = project.chapters.reduce((sum, chapter) => sum + (chapter.word_count || 0), 0);
  if (!analysisWanted(total, deps.styleProfile())) return;
  deps
    .analyzeStyle(project.id, saved.text, total)
    .then((profile) => {
      // A profile is only put where its project is still open.
      if (profile && deps.activeProject()?.id === saved.projectId) deps.setStyleProfile(profile);
    })
    .catch(() => {
      // The next save asks again.
    });
}
