import { Music, X } from 'lucide-react';
import { useEffect, useState } from 'react';

import { useEscapeKey } from '../tools/useEscapeKey';
import LocalTrackPlayer from './LocalTrackPlayer';
import { returnFocusTo } from './openChapterSync';
import { useMusicStore, type MusicSource } from './useMusicStore';
import VideoEmbed from './VideoEmbed';

const sources: Array<[MusicSource, string]> = [
  ['file', 'Local file'],
  ['youtube', 'YouTube'],
];

// The ambient music player's card. Draws nothing while closed; while open, a
// transparent layer over the window closes it on a click beside the card.
export default function MusicPopover() {
  const isOpen = useMusicStore((state) => state.isOpen);
  return isOpen ? <MusicCard /> : null;
}

// While the card shows, Escape anywhere in the window closes it, as it does
// every dialog of the page. The card takes the control that had the focus
// with it when it goes; the focus then goes back to what had it when the card
// opened (the music button, or the chapter with its caret), unless the writer
// has put it somewhere else meanwhile.
function MusicCard() {
  const source = useMusicStore((state) => state.source);
  const close = useMusicStore((state) => state.close);
  const setSource = useMusicStore((state) => state.setSource);
  useEscapeKey(close);
  const [focusedBefore] = useState(() => document.activeElement);
  useEffect(
    () => () => {
      const focusLost = document.activeElement === null || document.activeElement === document.body;
      if (focusLost && focusedBefore instanceof HTMLElement && focusedBefore.isConnected) returnFocusTo(focusedBefore);
    },
    [focusedBefore],
  );

  return (
    <>
      <div data-testid="music-backdrop" className="fixed inset-0 z-40" onClick={close} />
      <div
        role="dialog"
        aria-label="Ambient Music"
        className="fixed top-12 right-4 z-50 w-64 rounded-xl border border-stone-700 bg-stone-900 p-4 text-stone-200 shadow-2xl"
      >
        <div className="mb-3 flex items-center gap-2">
          <Music size={14} className="text-amber-400 light:text-amber-tone" />
          <span className="flex-1 text-sm font-semibold">Ambient Music</span>
          <button type="button" aria-label="Close" onClick={close} className="rounded p-1 text-stone-400 hover:text-stone-200">
            <X size={14} />
          </button>
        </div>
        <div className="mb-3 grid grid-cols-2 rounded-lg bg-stone-800 p-0.5 text-xs">
          {sources.map(([value, label]) => (
            <button
              key={value}
              type="button"
              aria-pressed={source === value}
              onClick={() => setSource(value)}
              className={`rounded-md py-1 ${source === value ? 'bg-stone-700 text-amber-400 light:text-amber-tone' : 'text-stone-400 hover:text-stone-200'}`}
            >
              {label}
            </button>
          ))}
        </div>
        {source === 'file' ? <LocalTrackPlayer /> : <VideoEmbed />}
      </div>
    </>
  );
}
