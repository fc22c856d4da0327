import { create } from 'zustand';

import type { ProjectMeta } from './types';

// The page-wide project store, as far as the editor needs it. The frame's
// full store, with the actions that call the project commands, replaces this.
interface ProjectState {
  activeProject: ProjectMeta | null;
  activeChapterId: string | null;
  currentChapterText: string;
  setActiveChapter: (id: string) => void;
  setCurrentChapterText: (text: string) => void;
  updateChapterWordCount: (chapterId: string, count: number) => void;
}

export const useProjectStore = create<ProjectState>()((set) => ({
  activeProject: null,
  activeChapterId: null,
  currentChapterText: '',
  setActiveChapter: (id) => set({ activeChapterId: id }),
  setCurrentChapterText: (text) => set({ currentChapterText: text }),
  updateChapterWordCount: (chapterId, count) =>
    set((state) => {
      const project = state.activeProject;
      if (!project || !project.chapters.some((chapter) => chapter.id === chapterId)) return {};
      return {
        activeProject: {
          ...project,
          chapters: project.chapters.map((chapter) =>
            chapter.id === chapterId ? { ...chapter, word_count: count } : chapter,
          ),
        },
      };
    }),
}));
