// Sends one question of the co-author chat and streams the answer into it.

import { aiOverloadMessage, callAiProxy, RateLimitError, readAiStream } from './aiClient';
import { buildCoAuthorPrompt, historyTurns, recentHistory } from './coAuthorPrompt';
import { useChatStore } from './useChatStore';

function failureText(error: unknown): string {
  if (error instanceof RateLimitError) return aiOverloadMessage;
  if (error instanceof Error) return error.message;
  return String(error);
}

// Never fails to its caller: every failure becomes a "⚠ " message in the chat.
export async function sendChatMessage(question: string): Promise<void> {
  const chat = useChatStore.getState();
  const history = recentHistory(historyTurns);
  chat.addUserMessage(question);
  chat.setThinking(true);

  let answerId: string | null = null;
  try {
    const systemPrompt = buildCoAuthorPrompt();
    chat.setThinking(false);
    answerId = chat.startAssistantMsg();
    const id = answerId;
    const response = await callAiProxy({
      messages: [{ role: 'system', content: systemPrompt }, ...history, { role: 'user', content: question }],
      stream: true,
      task: 'chat',
    });
    if (response.body) await readAiStream(response.body, (text) => chat.appendToMsg(id, text));
    chat.finalizeMsg(id);
  } catch (error) {
    chat.setThinking(false);
    if (answerId !== null) endFailedAnswer(answerId);
    chat.appendError(failureText(error));
  }
}

// A broken answer keeps what arrived, finished, so it stops pulsing; one
// that got nothing at all would only be an empty bubble above the error.
function endFailedAnswer(id: string): void {
  const chat = useChatStore.getState();
  const message = chat.messages.find((candidate) => candidate.id === id);
  if (!message) return;
  if (message.content === '') chat.removeMsg(id);
  else chat.finalizeMsg(id);
}
