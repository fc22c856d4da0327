import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useProjectStore } from '../shell/useProjectStore';
import { useWorldStore } from '../world/useWorldStore';
import { aiOverloadMessage } from './aiClient';
import { coAuthorPrompt } from './coAuthorPrompt';
import { sendChatMessage } from './sendChatMessage';
import { fakeAiService, streamReply } from './testSupport';
import { useChatStore, type ChatMessage } from './useChatStore';

beforeEach(() => {
  useChatStore.setState(useChatStore.getInitialState());
  useProjectStore.setState(useProjectStore.getInitialState());
  useWorldStore.setState(useWorldStore.getInitialState());
});
afterEach(() => vi.unstubAllGlobals());

const shown = () => useChatStore.getState().messages.map(({ role, content, isStreaming }) => ({ role, content, isStreaming }));

describe('sendChatMessage', () => {
  it('sends the system prompt and the question, and streams the answer into the chat', async () => {
    const ai = fakeAiService();
    ai.answer(() => streamReply(['Mara ', 'survives.']));

    await sendChatMessage('Does Mara survive?');

    expect(ai.requests).toEqual([
      {
        messages: [
          { role: 'system', content: coAuthorPrompt },
          { role: 'user', content: 'Does Mara survive?' },
        ],
        stream: true,
        task: 'chat',
      },
    ]);
    expect(shown()).toEqual([
      { role: 'user', content: 'Does Mara survive?', isStreaming: false },
      { role: 'assistant', content: 'Mara survives.', isStreaming: false },
    ]);
    expect(useChatStore.getState().isThinking).toBe(false);
  });

  it('carries the last 20 finished messages before the question', async () => {
    const earlier: ChatMessage[] = Array.from({ length: 30 }, (_, n) => ({
      id: `m${n}`,
      role: n % 2 === 0 ? 'user' : 'assistant',
      content: `turn ${n}`,
      isStreaming: false,
    }));
    earlier.push({ id: 'err', role: 'assistant', content: '⚠ rate_limited', isStreaming: false });
    useChatStore.setState({ messages: earlier });
    const ai = fakeAiService();
    ai.answer(() => streamReply(['ok']));

    await sendChatMessage('Next?');

    const sent = ai.requests[0].messages;
    expect(sent).toHaveLength(22);
    expect(sent.slice(1, 21).map((message) => message.content)).toEqual(
      Array.from({ length: 20 }, (_, n) => `turn ${n + 10}`),
    );
    expect(sent[21]).toEqual({ role: 'user', content: 'Next?' });
  });

  it.each<[string, () => Response, string]>([
    ['a rate limit as the overload message', () => new Response('busy', { status: 429 }), `⚠ ${aiOverloadMessage}`],
    ['a failure status as its message', () => new Response('', { status: 503 }), '⚠ AI Worker error 503: '],
  ])('shows %s after the question', async (_, reply, text) => {
    fakeAiService().answer(reply);

    await sendChatMessage('Why?');

    expect(shown()).toEqual([
      { role: 'user', content: 'Why?', isStreaming: false },
      { role: 'assistant', content: text, isStreaming: false },
    ]);
  });

  it('ends an answer whose stream breaks, keeping what arrived', async () => {
    fakeAiService().answer(() => streamReply(['Half an '], { fail: true }));

    await sendChatMessage('Go on');

    expect(shown()).toEqual([
      { role: 'user', content: 'Go on', isStreaming: false },
      { role: 'assistant', content: 'Half an ', isStreaming: false },
      { role: 'assistant', content: '⚠ network error', isStreaming: false },
    ]);
  });

  it('shows a failure to build the prompt without asking the service', async () => {
    const ai = fakeAiService();
    // A damaged world file can hold an entity without a type.
    useWorldStore.setState({ entities: [{ id: 'e', name: 'Mara', description: '', x: 0, y: 0 } as never] });

    await sendChatMessage('Who is Mara?');

    expect(ai.requests).toEqual([]);
    const messages = shown();
    expect(messages).toHaveLength(2);
    expect(messages[1].content.startsWith('⚠ ')).toBe(true);
    expect(useChatStore.getState().isThinking).toBe(false);
  });

  it('builds the prompt from the project open at the moment of sending', async () => {
    useProjectStore.setState({
      activeProject: { id: 'p1', title: 'North', genre: 'Novel', created_at: '', updated_at: '', chapters: [] },
    });
    const ai = fakeAiService();
    ai.answer(() => streamReply(['a']));
    await sendChatMessage('Q');
    expect(ai.requests[0].messages[0].content).toContain('Title: "North"');
  });
});
