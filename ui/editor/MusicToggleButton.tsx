import { Music } from 'lucide-react';

import { useMusicStore } from './useMusicStore';

// The header's button that opens and closes the music popover. While the
// popover is closed, a pulsing dot shows that music is playing or a video is
// loaded.
export default function MusicToggleButton() {
  const isOpen = useMusicStore((state) => state.isOpen);
  const busy = useMusicStore((state) => state.isPlaying || state.ytVideoId !== null);
  const toggle = useMusicStore((state) => state.toggle);
  return (
    <button
      type="button"
      title="Ambient music player"
      aria-label="Toggle music player"
      aria-pressed={isOpen}
      onClick={toggle}
      className={`relative rounded p-1.5 transition-colors ${isOpen ? 'bg-amber-400/10 text-amber-400 light:text-amber-tone' : 'text-stone-400 hover:text-stone-300'}`}
    >
      <Music size={14} />
      {!isOpen && busy && (
        <span data-testid="music-playing-dot" className="absolute top-0.5 right-0.5 h-1.5 w-1.5 animate-pulse rounded-full bg-green-400" />
      )}
    </button>
  );
}
