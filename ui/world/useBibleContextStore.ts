// The latest Story Bible passages for the open chapter and whether the
// chapter is being indexed right now.

import { create } from 'zustand';

export interface BibleQueryResult {
  passages: string[];
  distances: number[];
}

interface BibleContextState {
  context: BibleQueryResult | null;
  isIndexing: boolean;
  setContext(result: BibleQueryResult): void;
  setIndexing(indexing: boolean): void;
  clearContext(): void;
}

export const useBibleContextStore = create<BibleContextState>()((set) => ({
  context: null,
  isIndexing: false,
  setContext: (result) => set({ context: result }),
  setIndexing: (indexing) => set({ isIndexing: indexing }),
  clearContext: () => set({ context: null }),
}));
