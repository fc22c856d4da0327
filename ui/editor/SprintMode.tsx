import { useEffect } from 'react';

export interface SprintModeProps {
  startWords: number;
  onExit: () => void;
}

// Runs one writing sprint while mounted. Escape or F11 anywhere ends it; the
// frame's own F11 handling turns sprint mode off at the same key press, and
// both leave it off.
export default function SprintMode({ startWords, onExit }: SprintModeProps) {
  useEffect(() => {
    function onKeyDown(event: KeyboardEvent) {
      if (event.key !== 'Escape' && event.key !== 'F11') return;
      event.preventDefault();
      onExit();
    }
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [onExit]);

  return <div hidden data-start-words={startWords} />;
}
