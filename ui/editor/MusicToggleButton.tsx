import { Music } from 'lucide-react';

import { useMusicStore } from './useMusicStore';

export default function MusicToggleButton() {
  const isOpen = useMusicStore((state) => state.isOpen);
  const toggle = useMusicStore((state) => state.toggle);
  return (
    <button
      type="button"
      title="Ambient music player"
      aria-label="Toggle music player"
      onClick={toggle}
      className={`rounded p-1.5 ${isOpen ? 'bg-amber-400/10 text-amber-400' : 'text-stone-600 hover:text-stone-300'}`}
    >
      <Music size={14} />
    </button>
  );
}
