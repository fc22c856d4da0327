// The background extraction queue as the right sidebar reads it. Queuing,
// draining and persistence come with the world views.

import { create } from 'zustand';

export interface ExtractionPacket {
  id: string;
  projectId: string;
  chapterId: string;
  text: string;
  createdAt: number;
  retries: number;
}

interface ExtractionQueueState {
  packets: ExtractionPacket[];
  isDraining: boolean;
}

export const useExtractionQueue = create<ExtractionQueueState>()(() => ({
  packets: [],
  isDraining: false,
}));
