import { create } from 'zustand';

import { loadPreferences, type AuthorPreferences } from '../assistant/preferences';
import { loadStyleProfile, type StyleProfile } from '../assistant/voiceProfile';
import { useChatStore } from '../assistant/useChatStore';
import { withChapterSavesStopped } from '../editor/openChapterSync';
import { invoke } from './bridge';
import { sortedByOrder, type ChapterMeta, type ProjectMeta } from './types';

export interface ProjectState {
  projects: ProjectMeta[];
  activeProject: ProjectMeta | null;
  activeChapterId: string | null;
  styleProfile: StyleProfile | null;
  preferences: AuthorPreferences | null;
  currentChapterText: string;

  loadProjects: () => Promise<void>;
  createProject: (title: string, genre: string) => Promise<ProjectMeta>;
  // Makes the project's first chapter active, or `chapterId` when the
  // project has a chapter of that id.
  openProject: (projectId: string, chapterId?: string) => Promise<void>;
  renameProject: (title: string) => Promise<void>;
  createChapter: (title: string) => Promise<ChapterMeta>;
  renameChapter: (chapterId: string, title: string) => Promise<void>;
  reorderChapters: (chapterIds: string[]) => Promise<void>;
  deleteChapter: (chapterId: string) => Promise<void>;
  // The project defaults to the open one at the moment of the call; a caller
  // whose work outlives a project switch names the project it began with.
  saveChapterSummary: (chapterId: string, summary: string, projectId?: string) => Promise<void>;

  setActiveChapter: (chapterId: string | null) => void;
  updateChapterWordCount: (chapterId: string, count: number) => void;
  setCurrentChapterText: (text: string) => void;
  setPreferences: (preferences: AuthorPreferences | null) => void;
  setStyleProfile: (profile: StyleProfile | null) => void;
}

type ProjectUpdate = Partial<Pick<ProjectState, 'activeProject' | 'activeChapterId'>>;

export const useProjectStore = create<ProjectState>()((set, get) => {
  // Commands answer after the writer may have switched projects. An answer
  // changes the open project only when it is still the project the command
  // was sent for; another project's answer is already on disk and would be
  // wrong here.
  function applyToProject(
    projectId: string,
    change: (project: ProjectMeta, state: ProjectState) => ProjectUpdate,
  ): void {
    set((state) => (state.activeProject?.id === projectId ? change(state.activeProject, state) : state));
  }

  function withChapters(project: ProjectMeta, chapters: ChapterMeta[]): ProjectMeta {
    return { ...project, chapters };
  }

  function changeChapter(projectId: string, chapterId: string, change: Partial<ChapterMeta>): void {
    applyToProject(projectId, (project) => ({
      activeProject: withChapters(
        project,
        project.chapters.map((chapter) => (chapter.id === chapterId ? { ...chapter, ...change } : chapter)),
      ),
    }));
  }

  return {
    projects: [],
    activeProject: null,
    activeChapterId: null,
    styleProfile: null,
    preferences: null,
    currentChapterText: '',

    loadProjects: async () => {
      const projects = (await invoke('list_projects', {})) as ProjectMeta[];
      set({ projects });
    },

    createProject: async (title, genre) => {
      const project = (await invoke('create_project', { title, genre })) as ProjectMeta;
      void useChatStore.getState().loadMemory(project.id);
      set((state) => ({
        projects: [project, ...state.projects],
        activeProject: project,
        activeChapterId: project.chapters[0]?.id ?? null,
        styleProfile: null,
        preferences: null,
      }));
      return project;
    },

    openProject: async (projectId, chapterId) => {
      const project = (await invoke('open_project', { projectId })) as ProjectMeta;
      const chapters = sortedByOrder(project.chapters);
      const [styleProfile, preferences] = await Promise.all([
        loadStyleProfile(projectId),
        loadPreferences(projectId),
      ]);
      void useChatStore.getState().loadMemory(projectId);
      set({
        activeProject: withChapters(project, chapters),
        activeChapterId: (chapters.find((chapter) => chapter.id === chapterId) ?? chapters[0])?.id ?? null,
        styleProfile,
        preferences,
      });
    },

    renameProject: async (title) => {
      const projectId = get().activeProject?.id;
      if (projectId === undefined) return;
      await invoke('rename_project', { projectId, title });
      set((state) => ({
        projects: state.projects.map((project) => (project.id === projectId ? { ...project, title } : project)),
        activeProject:
          state.activeProject?.id === projectId ? { ...state.activeProject, title } : state.activeProject,
      }));
    },

    createChapter: async (title) => {
      const projectId = get().activeProject?.id;
      if (projectId === undefined) throw new Error('No active project');
      const chapter = (await invoke('create_chapter', { projectId, title })) as ChapterMeta;
      applyToProject(projectId, (project) => ({
        activeProject: withChapters(project, [...project.chapters, chapter]),
        activeChapterId: chapter.id,
      }));
      return chapter;
    },

    renameChapter: async (chapterId, title) => {
      const projectId = get().activeProject?.id;
      if (projectId === undefined) return;
      await invoke('rename_chapter', { projectId, chapterId, title });
      changeChapter(projectId, chapterId, { title });
    },

    reorderChapters: async (chapterIds) => {
      const projectId = get().activeProject?.id;
      if (projectId === undefined) return;
      await invoke('reorder_chapters', { projectId, chapterIds });
      // Numbered as the command numbers the stored chapters: each listed
      // chapter takes its own index in the list, an unknown id leaves a gap,
      // and a chapter the list does not name (one created while the reorder
      // was on its way) keeps its order instead of disappearing.
      const positions = new Map<string, number>();
      chapterIds.forEach((id, index) => positions.set(id, index));
      applyToProject(projectId, (project) => ({
        activeProject: withChapters(
          project,
          sortedByOrder(
            project.chapters.map((chapter) => {
              const order = positions.get(chapter.id);
              return order === undefined ? chapter : { ...chapter, order };
            }),
          ),
        ),
      }));
    },

    deleteChapter: async (chapterId) => {
      const projectId = get().activeProject?.id;
      if (projectId === undefined) return;
      await withChapterSavesStopped({ projectId, chapterId }, () => invoke('delete_chapter', { projectId, chapterId }));
      applyToProject(projectId, (project, { activeChapterId }) => {
        const chapters = project.chapters
          .filter((chapter) => chapter.id !== chapterId)
          .map((chapter, order) => (chapter.order === order ? chapter : { ...chapter, order }));
        return {
          activeProject: withChapters(project, chapters),
          activeChapterId: activeChapterId === chapterId ? (chapters[0]?.id ?? null) : activeChapterId,
        };
      });
    },

    saveChapterSummary: async (chapterId, summary, projectId = get().activeProject?.id) => {
      if (projectId === undefined) return;
      await invoke('save_chapter_summary', { projectId, chapterId, summary });
      changeChapter(projectId, chapterId, { summary });
    },

    setActiveChapter: (chapterId) => set({ activeChapterId: chapterId }),

    updateChapterWordCount: (chapterId, count) => {
      const project = get().activeProject;
      if (!project || !project.chapters.some((chapter) => chapter.id === chapterId)) return;
      changeChapter(project.id, chapterId, { word_count: count });
    },

    setCurrentChapterText: (text) => set({ currentChapterText: text }),
    setPreferences: (preferences) => set({ preferences }),
    setStyleProfile: (profile) => set({ styleProfile: profile }),
  };
});
