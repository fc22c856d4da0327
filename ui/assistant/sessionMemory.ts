// The co-author's memory of story decisions, kept per project in
// chat_memory.json. Clearing a long enough conversation condenses it into one
// entry; the newest entries go back into every later system prompt.

import { invoke } from '../shell/bridge';
import { callAiProxy, readAiReply } from './aiClient';
import { stripCodeFences } from './jsonCleanup';
import { isObject, loadRecordJson } from './records';

export interface MemoryEntry {
  id: string;
  date: string;
  summary: string;
  tags: unknown[];
}

export interface TranscriptMessage {
  role: 'user' | 'assistant';
  content: string;
}

export const memoryLimit = 50;
export const decisionsLogLength = 8;

export const sessionSummaryPrompt = [
  'You are summarizing a writing session conversation between an author and their AI assistant.',
  'Extract any concrete story decisions, character revelations, plot choices, or world-building facts that were established.',
  'Focus only on facts decided — not the process of discussion.',
  'Return ONLY valid JSON:',
  '{',
  '  "summary": "<1-2 sentences capturing the key decisions>",',
  '  "tags": ["<word1>", "<word2>", "<word3>"]',
  '}',
  'If no concrete decisions were made, return: { "summary": "", "tags": [] }',
].join('\n');

// A file that does not hold a list reads as an empty memory, like one that
// does not parse.
export async function loadChatMemory(projectId: string): Promise<MemoryEntry[]> {
  const parsed = await loadRecordJson('load_chat_memory', projectId);
  return Array.isArray(parsed) ? (parsed as MemoryEntry[]) : [];
}

// Error messages of the chat ("⚠ …") are the program's, not the session's.
function transcriptOf(messages: readonly TranscriptMessage[]): string {
  return messages
    .filter((message) => !message.content.startsWith('⚠'))
    .map((message) => `${message.role === 'user' ? 'Author' : 'AI'}: ${message.content}`)
    .join('\n\n');
}

// Returns the new memory list after saving it, or `existing` unchanged when
// there was nothing to remember or anything failed.
export async function summarizeSession(
  projectId: string,
  messages: readonly TranscriptMessage[],
  existing: MemoryEntry[],
): Promise<MemoryEntry[]> {
  const transcript = transcriptOf(messages);
  if (transcript.trim() === '') return existing;

  try {
    const response = await callAiProxy({
      messages: [
        { role: 'system', content: sessionSummaryPrompt },
        { role: 'user', content: transcript },
      ],
      stream: false,
      task: 'summarize_session',
    });
    const parsed: unknown = JSON.parse(stripCodeFences(await readAiReply(response, '')));
    if (!isObject(parsed)) return existing;
    const { summary } = parsed;
    if (typeof summary !== 'string' || summary === '') return existing;

    // Tags that are not a list would break every later prompt that lists them.
    const tags = Array.isArray(parsed.tags) ? (parsed.tags as unknown[]) : [];
    const entry: MemoryEntry = {
      id: crypto.randomUUID(),
      date: new Date().toISOString().slice(0, 10),
      summary,
      tags,
    };
    const memory = [entry, ...existing].slice(0, memoryLimit);
    await invoke('save_chat_memory', { projectId, memoryJson: JSON.stringify(memory, null, 2) });
    return memory;
  } catch {
    return existing;
  }
}

export function buildDecisionsLog(memory: readonly MemoryEntry[]): string {
  if (memory.length === 0) return '';
  const lines = memory.slice(0, decisionsLogLength).map((entry) => {
    const tags = Array.isArray(entry.tags) ? entry.tags : [];
    const line = `[${entry.date}] ${entry.summary}`;
    return tags.length > 0 ? `${line} [${tags.join(', ')}]` : line;
  });
  return ['=== STORY DECISIONS LOG ===', ...lines, '='.repeat(27)].join('\n');
}
