import { describe, expect, it, vi } from 'vitest';

import type { StyleProfile } from '../assistant/voiceProfile';
import type { ProjectMeta } from '../shell/types';
import { analysisWanted, briefWanted, loadFollowUp, saveFollowUps, type FollowUpDeps } from './saveFollowUps';

function words(n: number): string {
  return Array.from({ length: n }, () => 'w').join(' ');
}

function profileAt(words: number): StyleProfile {
  return { word_count_at_analysis: words } as StyleProfile;
}

describe('thresholds', () => {
  it.each([
    ['299 words without a summary', undefined, 299, false],
    ['300 words without a summary', undefined, 300, true],
    ['300 words with an empty summary', '', 300, true],
    ['a chapter that has a summary', 'Done.', 5000, false],
  ])('brief: %s', (_name, summary, count, expected) => {
    expect(briefWanted(summary, count)).toBe(expected);
  });

  it.each([
    ['no profile, total 1,499', null, 1499, false],
    ['no profile, total 1,500', null, 1500, true],
    ['profile at 2,000, total 6,999', profileAt(2000), 6999, false],
    ['profile at 2,000, total 7,000', profileAt(2000), 7000, true],
    ['profile at 0, growth 4,999', profileAt(0), 4999, false],
    ['profile at 0, growth 5,000', profileAt(0), 5000, true],
    ['profile without its count, total 5,000', {} as StyleProfile, 5000, true],
  ])('style analysis: %s', (_name, profile, total, expected) => {
    expect(analysisWanted(total, profile)).toBe(expected);
  });
});

function project(chapters: Array<{ id: string; word_count: number; summary?: string }>, id = 'p1'): ProjectMeta {
  return {
    id,
    genre: 'Mystery',
    chapters: chapters.map((chapter) => ({ title: `Title ${chapter.id}`, ...chapter })),
  } as unknown as ProjectMeta;
}

function fakeDeps(active: ProjectMeta | null, profile: StyleProfile | null = null) {
  let open = active;
  const deps = {
    activeProject: () => open,
    styleProfile: () => profile,
    generateChapterBrief: vi.fn(async () => 'BRIEF'),
    saveChapterSummary: vi.fn(async () => {}),
    analyzeStyle: vi.fn(async () => profileAt(1)),
    setStyleProfile: vi.fn(),
  } satisfies FollowUpDeps;
  return { deps, switchTo: (next: ProjectMeta | null) => void (open = next) };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('save follow-ups', () => {
  it('asks for a brief and an analysis, counting the saved chapter once at its new count', async () => {
    const { deps } = fakeDeps(project([{ id: 'c1', word_count: 300 }, { id: 'c2', word_count: 1200, summary: 'S' }]));
    const text = words(300);
    saveFollowUps(deps, { projectId: 'p1', chapterId: 'c1', text, wordCount: 300 });
    await flush();
    expect(deps.generateChapterBrief).toHaveBeenCalledWith({ title: 'Title c1', genre: 'Mystery', text });
    expect(deps.saveChapterSummary).toHaveBeenCalledWith('c1', 'BRIEF', 'p1');
    expect(deps.analyzeStyle).toHaveBeenCalledWith('p1', text, 1500);
    expect(deps.setStyleProfile).toHaveBeenCalledWith(profileAt(1));
  });

  it('stores no empty brief and survives failures', async () => {
    const { deps } = fakeDeps(project([{ id: 'c1', word_count: 2000 }]));
    deps.generateChapterBrief.mockResolvedValueOnce('');
    deps.analyzeStyle.mockRejectedValueOnce(new Error('down'));
    saveFollowUps(deps, { projectId: 'p1', chapterId: 'c1', text: words(2000), wordCount: 2000 });
    await flush();
    expect(deps.saveChapterSummary).not.toHaveBeenCalled();
    expect(deps.setStyleProfile).not.toHaveBeenCalled();
  });

  it("does nothing for a chapter of a project that is no longer open, and keeps a late profile out of another project", async () => {
    const { deps, switchTo } = fakeDeps(project([{ id: 'c9', word_count: 4000 }], 'p2'));
    saveFollowUps(deps, { projectId: 'p1', chapterId: 'c1', text: words(4000), wordCount: 4000 });
    expect(deps.generateChapterBrief).not.toHaveBeenCalled();
    expect(deps.analyzeStyle).not.toHaveBeenCalled();

    switchTo(project([{ id: 'c1', word_count: 4000, summary: 'S' }]));
    saveFollowUps(deps, { projectId: 'p1', chapterId: 'c1', text: words(4000), wordCount: 4000 });
    switchTo(project([], 'p2'));
    await flush();
    expect(deps.analyzeStyle).toHaveBeenCalledOnce();
    expect(deps.setStyleProfile).not.toHaveBeenCalled();
  });
});

describe('load follow-up', () => {
  it.each([
    ['a chapter of 300 words without a summary', 300, true, true],
    ['a chapter of 299 words', 299, true, false],
    ['a load the writer has left by the time the brief arrives', 300, false, false],
  ])('%s', async (_name, count, stillAlive, stored) => {
    const { deps } = fakeDeps(project([{ id: 'c1', word_count: count }]));
    loadFollowUp(deps, { projectId: 'p1', chapterId: 'c1' }, words(count), () => stillAlive);
    await flush();
    expect(deps.saveChapterSummary).toHaveBeenCalledTimes(stored ? 1 : 0);
  });
});
