// Hands a scene outline from the Ghost Write panel to the editor, which
// writes the scene and reports its progress back here.

import { create } from 'zustand';

interface GhostWriteState {
  pendingOutline: string | null;
  isWriting: boolean;
  wordCount: number;
  trigger(outline: string): void;
  consume(): string | null;
  setWriting(writing: boolean): void;
  addWords(count: number): void;
  reset(): void;
}

export const useGhostWriteStore = create<GhostWriteState>()((set, get) => ({
  pendingOutline: null,
  isWriting: false,
  wordCount: 0,
  trigger: (outline) => set({ pendingOutline: outline, wordCount: 0, isWriting: false }),
  consume: () => {
    const outline = get().pendingOutline;
    if (outline !== null) set({ pendingOutline: null });
    return outline;
  },
  setWriting: (writing) => set({ isWriting: writing }),
  addWords: (count) => set((state) => ({ wordCount: state.wordCount + count })),
  reset: () => set({ pendingOutline: null, isWriting: false, wordCount: 0 }),
}));
