import { create } from 'zustand';
import { persist } from 'zustand/middleware';

export type MusicSource = 'file' | 'youtube';

interface MusicState {
  isOpen: boolean;
  source: MusicSource;
  isPlaying: boolean;
  volume: number;
  trackName: string | null;
  trackUrl: string | null;
  ytVideoId: string | null;
  ytInputUrl: string;
  open: () => void;
  close: () => void;
  toggle: () => void;
  setSource: (source: MusicSource) => void;
  loadTrack: (name: string, url: string) => void;
  clearTrack: () => void;
  setVolume: (volume: number) => void;
  setPlaying: (playing: boolean) => void;
  setYtInputUrl: (text: string) => void;
  loadYtVideo: (id: string) => void;
  clearYt: () => void;
}

// An object address holds the chosen file in memory until it is released.
function release(url: string | null): void {
  if (url?.startsWith('blob:')) URL.revokeObjectURL(url);
}

interface SavedMusic {
  volume: number;
  source: MusicSource;
}

// Only what was saved and still makes sense is taken back: a volume outside
// 0..1 would make the audio element throw.
function restored(saved: unknown): Partial<SavedMusic> {
  if (typeof saved !== 'object' || saved === null) return {};
  const { volume, source } = saved as Record<string, unknown>;
  const result: Partial<SavedMusic> = {};
  if (typeof volume === 'number' && volume >= 0 && volume <= 1) result.volume = volume;
  if (source === 'file' || source === 'youtube') result.source = source;
  return result;
}

// The ambient music player's state. The volume and the chosen tab survive a
// restart; the track and the video do not.
export const useMusicStore = create<MusicState>()(
  persist(
    (set, get) => ({
      isOpen: false,
      source: 'file',
      isPlaying: false,
      volume: 0.35,
      trackName: null,
      trackUrl: null,
      ytVideoId: null,
      ytInputUrl: '',
      open: () => set({ isOpen: true }),
      close: () => set({ isOpen: false }),
      toggle: () => set({ isOpen: !get().isOpen }),
      setSource: (source) => set({ source }),
      loadTrack: (trackName, trackUrl) => {
        release(get().trackUrl);
        set({ trackName, trackUrl, isPlaying: false });
      },
      clearTrack: () => {
        release(get().trackUrl);
        set({ trackName: null, trackUrl: null, isPlaying: false });
      },
      setVolume: (volume) => set({ volume }),
      setPlaying: (isPlaying) => set({ isPlaying }),
      setYtInputUrl: (ytInputUrl) => set({ ytInputUrl }),
      loadYtVideo: (ytVideoId) => set({ ytVideoId, ytInputUrl: '' }),
      clearYt: () => set({ ytVideoId: null, ytInputUrl: '' }),
    }),
    {
      name: 'penmar-music',
      version: 0,
      partialize: (state): SavedMusic => ({ volume: state.volume, source: state.source }),
      merge: (saved, current) => ({ ...current, ...restored(saved) }),
    },
  ),
);
