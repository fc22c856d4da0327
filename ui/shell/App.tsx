import { useCallback, useEffect, useRef, useState } from 'react';

import RightSidebar from '../assistant/RightSidebar';
import ChapterEditor from '../editor/ChapterEditor';
import MusicPopover from '../editor/MusicPopover';
import SprintMode from '../editor/SprintMode';
import AdaptationDialog from '../tools/AdaptationDialog';
import ExportDialog from '../tools/ExportDialog';
import GlobalChangeDialog from '../tools/GlobalChangeDialog';
import GlobalReplace from '../tools/GlobalReplace';
import WorldBoard from '../world/WorldBoard';
import AppHeader from './AppHeader';
import CorkBoard from './CorkBoard';
import GuidedTour from './GuidedTour';
import ProjectSidebar from './ProjectSidebar';
import SignInModal from './SignInModal';
import UpdateBanner from './UpdateBanner';
import { useAccountStore } from './useAccountStore';
import { useProjectStore, type ProjectState } from './useProjectStore';
import { useThemeStore } from './useThemeStore';

function findActiveChapter({ activeProject, activeChapterId }: Pick<ProjectState, 'activeProject' | 'activeChapterId'>) {
  return activeProject?.chapters.find((chapter) => chapter.id === activeChapterId) ?? null;
}

// The page's one screen: the header over the columns, and every overlay.
// It holds only which boards and dialogs are open and the sprint state.
export default function App() {
  const [showCorkBoard, setShowCorkBoard] = useState(false);
  const [showWorldBoard, setShowWorldBoard] = useState(false);
  const [showFindReplace, setShowFindReplace] = useState(false);
  const [showGlobalChange, setShowGlobalChange] = useState(false);
  const [showExport, setShowExport] = useState(false);
  const [showAdaptation, setShowAdaptation] = useState(false);
  const [sprintMode, setSprintMode] = useState(false);
  const [startWords, setStartWords] = useState(0);

  const activeProject = useProjectStore((state) => state.activeProject);
  const activeChapterId = useProjectStore((state) => state.activeChapterId);
  const isAuthModalOpen = useAccountStore((state) => state.isAuthModalOpen);
  const closeAuthModal = useAccountStore((state) => state.closeAuthModal);
  const theme = useThemeStore((state) => state.theme);
  const toggleTheme = useThemeStore((state) => state.toggleTheme);

  const activeChapter = findActiveChapter({ activeProject, activeChapterId });
  const projectTotal = activeProject?.chapters.reduce((sum, chapter) => sum + chapter.word_count, 0) ?? 0;

  // The key listener is attached once, so it reads the sprint flag from here
  // rather than from the render it was attached in.
  const sprintOn = useRef(false);
  const setSprint = useCallback((on: boolean) => {
    sprintOn.current = on;
    setSprintMode(on);
  }, []);

  // The start count is taken from the store as it stands at the click or key
  // press, not as it stood at the last render.
  const startSprint = useCallback(() => {
    setStartWords(findActiveChapter(useProjectStore.getState())?.word_count ?? 0);
    setSprint(true);
  }, [setSprint]);
  const exitSprint = useCallback(() => setSprint(false), [setSprint]);

  useEffect(() => {
    void useAccountStore.getState().init();

    function onKeyDown(event: KeyboardEvent) {
      if (event.ctrlKey && event.shiftKey && event.key === 'H') {
        event.preventDefault();
        setShowFindReplace((open) => !open);
      } else if (event.ctrlKey && event.shiftKey && event.key === 'G') {
        event.preventDefault();
        setShowGlobalChange((open) => !open);
      } else if (event.key === 'F11') {
        event.preventDefault();
        if (sprintOn.current) setSprint(false);
        else startSprint();
      }
    }
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [setSprint, startSprint]);

  const closeCorkBoard = useCallback(() => setShowCorkBoard(false), []);
  const closeFindReplace = useCallback(() => setShowFindReplace(false), []);
  const closeGlobalChange = useCallback(() => setShowGlobalChange(false), []);
  const closeExport = useCallback(() => setShowExport(false), []);
  const closeAdaptation = useCallback(() => setShowAdaptation(false), []);
  const closeWorldBoard = useCallback(() => setShowWorldBoard(false), []);

  const hiddenInSprint = sprintMode ? 'hidden' : 'flex';

  return (
    <div className="flex h-screen flex-col bg-stone-950 text-stone-100 select-none">
      <AppHeader
        activeProject={activeProject}
        activeChapter={activeChapter}
        projectTotal={projectTotal}
        theme={theme}
        showCorkBoard={showCorkBoard}
        showWorldBoard={showWorldBoard}
        hidden={sprintMode}
        onFindReplace={() => setShowFindReplace(true)}
        onGlobalChange={() => setShowGlobalChange(true)}
        onExport={() => setShowExport(true)}
        onAdaptation={() => setShowAdaptation(true)}
        onToggleCorkBoard={() => setShowCorkBoard((open) => !open)}
        onToggleWorldBoard={() => setShowWorldBoard((open) => !open)}
        onSprint={startSprint}
        onToggleTheme={toggleTheme}
      />
      <div className="flex min-h-0 flex-1 overflow-hidden">
        <div id="tut-sidebar" className={hiddenInSprint}>
          <ProjectSidebar />
        </div>
        {showCorkBoard && !sprintMode && (
          <div className="w-64 shrink-0 overflow-hidden">
            <CorkBoard onClose={closeCorkBoard} />
          </div>
        )}
        <main className="min-w-0 flex-1 overflow-hidden bg-stone-950">
          <ChapterEditor sprintMode={sprintMode} />
        </main>
        <div className={hiddenInSprint}>
          <RightSidebar />
        </div>
      </div>

      {sprintMode && <SprintMode startWords={startWords} onExit={exitSprint} />}
      <MusicPopover />
      <UpdateBanner />
      <GuidedTour />
      {isAuthModalOpen && <SignInModal onClose={closeAuthModal} />}
      {showFindReplace && <GlobalReplace onClose={closeFindReplace} />}
      {showGlobalChange && <GlobalChangeDialog onClose={closeGlobalChange} />}
      {showExport && <ExportDialog onClose={closeExport} />}
      {showAdaptation && <AdaptationDialog onClose={closeAdaptation} />}
      {showWorldBoard && <WorldBoard onClose={closeWorldBoard} />}
    </div>
  );
}
