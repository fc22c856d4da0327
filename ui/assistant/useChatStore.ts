import { create } from 'zustand';

import { invoke } from '../shell/bridge';

// One remembered story decision; the co-author chat owns its fields.
export type MemoryEntry = Record<string, unknown>;

interface ChatState {
  memory: MemoryEntry[];
  loadMemory: (projectId: string) => Promise<void>;
}

async function readMemory(projectId: string): Promise<MemoryEntry[]> {
  try {
    const text = await invoke('load_chat_memory', { projectId });
    if (typeof text !== 'string' || text === '') return [];
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? (parsed as MemoryEntry[]) : [];
  } catch {
    return [];
  }
}

export const useChatStore = create<ChatState>()((set) => ({
  memory: [],
  loadMemory: async (projectId) => {
    set({ memory: await readMemory(projectId) });
  },
}));
