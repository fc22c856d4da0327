import { Pause, Play } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { ambientSounds, type AmbientSound } from './ambientSounds';
import { SoundFiles } from './soundFiles';

// The sprint's small sound player: loops one ambient sound while the sprint
// runs and stops it when the sprint ends.
export default function AmbientSoundPlayer({ visible }: { visible: boolean }) {
  const [chosen, setChosen] = useState('silence');
  const [volume, setVolume] = useState(0.5);
  const [playing, setPlaying] = useState(false);
  // Plays or loads the chosen sound; none while silence is chosen.
  const audio = useRef<HTMLAudioElement | null>(null);
  const files = useRef<SoundFiles | null>(null);

  useEffect(
    () => () => {
      audio.current?.pause();
      audio.current = null;
      files.current?.release();
      files.current = null;
    },
    [],
  );

  function choose(sound: AmbientSound) {
    setChosen(sound.id);
    if (sound.file === null) {
      audio.current?.pause();
      audio.current = null;
      setPlaying(false);
      return;
    }
    // Choosing the sound that already plays keeps it going.
    if (audio.current && chosen === sound.id) return;
    audio.current?.pause();
    const element = new Audio();
    element.loop = true;
    element.volume = volume;
    audio.current = element;
    // A sound chosen meanwhile, or the end of the sprint, makes this element
    // one that no longer plays.
    const current = () => audio.current === element;
    files.current ??= new SoundFiles();
    files.current
      .address(sound.file)
      .then((source) => {
        if (!current()) return;
        element.src = source;
        return element.play().then(() => setPlaying(true));
      })
      .catch(() => {
        if (current()) setPlaying(false);
      });
  }

  function togglePlaying() {
    const element = audio.current;
    if (!element) return;
    if (playing) {
      element.pause();
      setPlaying(false);
    } else {
      element.play().then(
        () => setPlaying(true),
        () => {},
      );
    }
  }

  function changeVolume(next: number) {
    setVolume(next);
    if (audio.current) audio.current.volume = next;
  }

  const silent = chosen === 'silence';
  return (
    <div
      data-testid="ambient-sound-player"
      className={`fixed right-4 bottom-4 min-w-[180px] rounded-xl border border-stone-800 bg-stone-900/90 p-3 text-xs text-stone-300 shadow-xl backdrop-blur transition-opacity duration-300 ${visible ? 'pointer-events-auto opacity-100' : 'pointer-events-none opacity-0'}`}
    >
      <div className="mb-2 flex flex-wrap gap-1">
        {ambientSounds.map((sound) => (
          <button
            key={sound.id}
            type="button"
            aria-pressed={chosen === sound.id}
            onClick={() => choose(sound)}
            className={`rounded-md px-2 py-1 ${chosen === sound.id ? 'bg-amber-500/20 text-amber-400 light:text-amber-tone' : 'text-stone-400 hover:text-stone-200'}`}
          >
            {sound.label}
          </button>
        ))}
      </div>
      <div className="flex items-center gap-2">
        <button
          type="button"
          title={playing ? 'Pause' : 'Play'}
          disabled={silent}
          onClick={togglePlaying}
          className="rounded p-1 text-stone-300 hover:text-amber-400 light:hover:text-amber-tone disabled:opacity-40"
        >
          {playing ? <Pause size={14} /> : <Play size={14} />}
        </button>
        <input
          type="range"
          aria-label="Sound volume"
          min={0}
          max={1}
          step={0.02}
          value={volume}
          disabled={silent}
          onChange={(event) => changeVolume(Number(event.target.value))}
          className="flex-1 accent-amber-500 disabled:opacity-40"
        />
      </div>
    </div>
  );
}
