import { useCallback, useEffect, useRef, useState } from 'react';

import AmbientSoundPlayer from './AmbientSoundPlayer';
import { focusOpenChapter } from './openChapterSync';
import SprintProgressBar from './SprintProgressBar';
import SprintSetupDialog from './SprintSetupDialog';

export interface SprintModeProps {
  startWords: number;
  onExit: () => void;
}

// How long the controls stay after the last mouse move or key press.
export const controlsHideMs = 3000;

// One writing sprint, from the goal dialog to its end. Escape or F11 anywhere
// in the window ends it, also while the goal dialog is open.
export default function SprintMode({ startWords, onExit }: SprintModeProps) {
  const [goal, setGoal] = useState<number | null>(null);
  const [controlsVisible, setControlsVisible] = useState(true);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    function onKeyDown(event: KeyboardEvent) {
      if (event.key !== 'Escape' && event.key !== 'F11') return;
      event.preventDefault();
      onExit();
    }
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [onExit]);

  const showControls = useCallback(() => {
    setControlsVisible(true);
    if (hideTimer.current !== null) clearTimeout(hideTimer.current);
    hideTimer.current = setTimeout(() => setControlsVisible(false), controlsHideMs);
  }, []);

  useEffect(() => {
    if (goal === null) return;
    showControls();
    window.addEventListener('mousemove', showControls);
    window.addEventListener('keydown', showControls);
    return () => {
      window.removeEventListener('mousemove', showControls);
      window.removeEventListener('keydown', showControls);
      if (hideTimer.current !== null) clearTimeout(hideTimer.current);
      hideTimer.current = null;
    };
  }, [goal, showControls]);

  // The goal dialog held the focus; once it has gone, the writer's next words
  // go to the chapter. While it is open it keeps the keyboard to itself.
  useEffect(() => {
    if (goal !== null) focusOpenChapter();
  }, [goal]);

  return (
    <div data-testid="sprint-mode" className="pointer-events-none fixed inset-0 z-50">
      {goal === null ? (
        <SprintSetupDialog onStart={setGoal} onCancel={onExit} />
      ) : (
        <>
          <SprintProgressBar goal={goal} startWords={startWords} visible={controlsVisible} onExit={onExit} />
          <AmbientSoundPlayer visible={controlsVisible} />
        </>
      )}
    </div>
  );
}
