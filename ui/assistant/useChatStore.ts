// The co-author chat's store. The conversation belongs to the page, not to a
// project: opening another project keeps it. The memory belongs to one
// project, the one it was loaded for.

import { create } from 'zustand';

import { loadChatMemory, type MemoryEntry } from './sessionMemory';

export interface ChatMessage {
  id: string;
  role: 'user' | 'assistant';
  content: string;
  isStreaming: boolean;
}

interface ChatState {
  messages: ChatMessage[];
  isThinking: boolean;
  memory: MemoryEntry[];
  // The project whose entries `memory` holds (null before the first load).
  memoryProjectId: string | null;
  // The project of the latest loadMemory call.
  memoryRequestedFor: string | null;

  addUserMessage(text: string): void;
  startAssistantMsg(): string;
  appendToMsg(id: string, text: string): void;
  finalizeMsg(id: string): void;
  removeMsg(id: string): void;
  setThinking(thinking: boolean): void;
  appendError(text: string): void;
  // Without ids the whole conversation goes; with ids only those messages, so
  // a question asked while a summary was being saved survives the clear.
  clearChat(messageIds?: readonly string[]): void;
  loadMemory(projectId: string): Promise<void>;
  setMemory(projectId: string, memory: MemoryEntry[]): void;
}

// Every memory load and every adopted summary takes the next number; a load
// answers into the store only while no later one has been started, so an
// older read can never overwrite a newer list.
let memoryVersion = 0;

function updateMessage(messages: ChatMessage[], id: string, change: (message: ChatMessage) => ChatMessage) {
  return messages.map((message) => (message.id === id ? change(message) : message));
}

export const useChatStore = create<ChatState>()((set, get) => ({
  messages: [],
  isThinking: false,
  memory: [],
  memoryProjectId: null,
  memoryRequestedFor: null,

  addUserMessage: (text) =>
    set((state) => ({
      messages: [...state.messages, { id: crypto.randomUUID(), role: 'user', content: text, isStreaming: false }],
    })),

  startAssistantMsg: () => {
    const id = crypto.randomUUID();
    set((state) => ({ messages: [...state.messages, { id, role: 'assistant', content: '', isStreaming: true }] }));
    return id;
  },

  appendToMsg: (id, text) =>
    set((state) => ({
      messages: updateMessage(state.messages, id, (message) => ({ ...message, content: message.content + text })),
    })),

  finalizeMsg: (id) =>
    set((state) => ({
      messages: updateMessage(state.messages, id, (message) => ({ ...message, isStreaming: false })),
    })),

  removeMsg: (id) => set((state) => ({ messages: state.messages.filter((message) => message.id !== id) })),

  setThinking: (thinking) => set({ isThinking: thinking }),

  appendError: (text) =>
    set((state) => ({
      messages: [
        ...state.messages,
        { id: crypto.randomUUID(), role: 'assistant', content: `⚠ ${text}`, isStreaming: false },
      ],
    })),

  clearChat: (messageIds) =>
    set((state) => {
      if (!messageIds) return { messages: [], isThinking: false };
      const cleared = new Set(messageIds);
      return { messages: state.messages.filter((message) => !cleared.has(message.id)), isThinking: false };
    }),

  loadMemory: async (projectId) => {
    const version = ++memoryVersion;
    set({ memoryRequestedFor: projectId });
    const memory = await loadChatMemory(projectId);
    if (version === memoryVersion) set({ memory, memoryProjectId: projectId });
  },

  // Ignored when another project's memory has been asked for since: a late
  // summary must not replace the memory of the project open now.
  setMemory: (projectId, memory) => {
    const requested = get().memoryRequestedFor;
    if (requested !== null && requested !== projectId) return;
    memoryVersion++;
    set({ memory, memoryProjectId: projectId, memoryRequestedFor: projectId });
  },
}));
