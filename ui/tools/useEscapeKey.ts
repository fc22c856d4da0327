import { useEffect, useRef } from 'react';

// Calls `onEscape` for an Escape pressed anywhere in the window while the
// dialog is mounted. The listener is attached once and always calls the
// latest handler, so a handler may decide from the state of the current
// render whether Escape closes the dialog.
export function useEscapeKey(onEscape: () => void): void {
  const latest = useRef(onEscape);
  latest.current = onEscape;
  useEffect(() => {
    function onKeyDown(event: KeyboardEvent) {
      if (event.key === 'Escape') latest.current();
    }
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}
