// The chat's "clear": a conversation of four or more messages is first
// condensed into the open project's memory of story decisions.

import { loadChatMemory, summarizeSession } from './sessionMemory';
import { useChatStore } from './useChatStore';
import { useProjectStore } from '../shell/useProjectStore';

export const messagesWorthSummarising = 4;

// Whether a clear now would first ask for a summary.
export function clearWillSummarise(): boolean {
  return (
    useProjectStore.getState().activeProject !== null &&
    useChatStore.getState().messages.length >= messagesWorthSummarising
  );
}

export async function clearConversation(): Promise<void> {
  const chat = useChatStore.getState();
  const messages = chat.messages;
  const clearedIds = messages.map((message) => message.id);
  const project = useProjectStore.getState().activeProject;

  if (project && clearWillSummarise()) {
    // The new list is written over this project's chat_memory.json, so it
    // must start from this project's entries, even while its memory is
    // still loading after a project switch.
    const existing =
      chat.memoryProjectId === project.id ? chat.memory : await loadChatMemory(project.id);
    const memory = await summarizeSession(project.id, messages, existing);
    useChatStore.getState().setMemory(project.id, memory);
  }
  // Only what was there at the click goes: a question asked while the
  // summary was being saved stays.
  useChatStore.getState().clearChat(clearedIds);
}
