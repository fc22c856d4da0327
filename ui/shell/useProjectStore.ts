// The open project as the assistant panels read it. The frame's project store
// with its command-calling actions takes this module's place; until then this
// holds the same fields so the panels can be built and tested against them.

import { create } from 'zustand';

import type { AuthorPreferences } from '../assistant/preferences';
import type { StyleProfile } from '../assistant/voiceProfile';
import type { ProjectMeta } from './types';

interface ProjectState {
  projects: ProjectMeta[];
  activeProject: ProjectMeta | null;
  activeChapterId: string | null;
  styleProfile: StyleProfile | null;
  preferences: AuthorPreferences | null;
  currentChapterText: string;
  setCurrentChapterText(text: string): void;
  setPreferences(preferences: AuthorPreferences): void;
  setStyleProfile(profile: StyleProfile | null): void;
}

export const useProjectStore = create<ProjectState>()((set) => ({
  projects: [],
  activeProject: null,
  activeChapterId: null,
  styleProfile: null,
  preferences: null,
  currentChapterText: '',
  setCurrentChapterText: (text) => set({ currentChapterText: text }),
  setPreferences: (preferences) => set({ preferences }),
  setStyleProfile: (profile) => set({ styleProfile: profile }),
}));
