import { Pause, Play } from 'lucide-react';
import { useEffect, useRef } from 'react';

import { ensureLocalTrackAudio } from './localTrackAudio';
import { useMusicStore } from './useMusicStore';

// The track's name is the file's name without its last dot and what follows.
export function trackNameOf(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot === -1 ? fileName : fileName.slice(0, dot);
}

// Plays an audio file the writer chooses, on a loop.
export default function LocalTrackPlayer() {
  const trackName = useMusicStore((state) => state.trackName);
  const hasTrack = useMusicStore((state) => state.trackUrl !== null);
  const isPlaying = useMusicStore((state) => state.isPlaying);
  const volume = useMusicStore((state) => state.volume);
  const { loadTrack, clearTrack, setPlaying, setVolume } = useMusicStore.getState();
  const fileField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    ensureLocalTrackAudio();
  }, []);

  function chooseFile(event: React.ChangeEvent<HTMLInputElement>) {
    const file = event.target.files?.[0];
    if (file) loadTrack(trackNameOf(file.name), URL.createObjectURL(file));
    // Cleared so that choosing the same file again is seen as a choice.
    event.target.value = '';
  }

  return (
    <div className="space-y-3 text-xs">
      <div className="flex min-h-8 items-center gap-2 rounded-lg bg-stone-800 px-3 py-2">
        {trackName !== null ? (
          <>
            <span data-testid="track-name" className="flex-1 truncate text-stone-200">
              {trackName}
            </span>
            <button type="button" onClick={clearTrack} className="text-stone-400 hover:text-red-400 light:hover:text-red-tone">
              Remove
            </button>
          </>
        ) : (
          <span className="text-stone-400 italic">No track loaded</span>
        )}
      </div>

      <div className="flex items-center gap-3">
        <button
          type="button"
          aria-label={isPlaying ? 'Pause' : 'Play'}
          disabled={!hasTrack}
          onClick={() => setPlaying(!isPlaying)}
          className={`flex h-9 w-9 shrink-0 items-center justify-center rounded-full disabled:opacity-40 ${isPlaying ? 'bg-amber-500 light:bg-amber-tone text-stone-950' : 'bg-stone-800 text-stone-200 hover:bg-stone-700'}`}
        >
          {isPlaying ? <Pause size={14} /> : <Play size={14} />}
        </button>
        <div className="flex-1">
          <div className="mb-1 text-stone-400">{Math.round(volume * 100)}%</div>
          <input
            type="range"
            aria-label="Volume"
            min={0}
            max={1}
            step={0.01}
            value={volume}
            onChange={(event) => setVolume(Number(event.target.value))}
            className="w-full accent-amber-500"
          />
        </div>
      </div>

      <button
        type="button"
        onClick={() => fileField.current?.click()}
        className="w-full rounded-lg border border-stone-700 py-1.5 text-stone-300 hover:border-stone-500"
      >
        {hasTrack ? 'Change audio file…' : 'Open audio file…'}
      </button>
      <input ref={fileField} type="file" accept="audio/*" hidden data-testid="audio-file" onChange={chooseFile} />
      <p className="text-[10px] text-stone-400">MP3 · WAV · OGG · FLAC · M4A — loops automatically</p>
    </div>
  );
}
