import { create } from 'zustand';

// Whether the music popover is open. It lives here rather than in the frame
// so the header button and the popover share it.
interface MusicState {
  isOpen: boolean;
  open: () => void;
  close: () => void;
  toggle: () => void;
}

export const useMusicStore = create<MusicState>()((set) => ({
  isOpen: false,
  open: () => set({ isOpen: true }),
  close: () => set({ isOpen: false }),
  toggle: () => set((state) => ({ isOpen: !state.isOpen })),
}));
