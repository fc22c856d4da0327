import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../shell/bridge';
import { deferred, makeProject } from '../shell/testBridge';
import { useProjectStore } from '../shell/useProjectStore';
import { ChatPanel } from './ChatPanel';
import type { MemoryEntry } from './sessionMemory';
import { fakeAiService, fakeCommands, plainReply, streamReply } from './testSupport';
import { useChatStore } from './useChatStore';

beforeEach(() => {
  useChatStore.setState(useChatStore.getInitialState());
  useProjectStore.setState(useProjectStore.getInitialState());
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  setTransport(null);
});

const input = () => screen.getByPlaceholderText('Ask your co-author… (Enter to send)') as HTMLTextAreaElement;
const sendButton = () => screen.getByRole('button', { name: 'Send' });
const typeQuestion = (text: string) => fireEvent.change(input(), { target: { value: text } });

describe('ChatPanel', () => {
  it('invites a question while the chat is empty', () => {
    render(<ChatPanel />);
    expect(screen.getByText('Ask anything about your manuscript — characters, plot, lore, continuity…')).toBeTruthy();
    expect(sendButton()).toHaveProperty('disabled', true);
  });

  it('sends the trimmed question on Enter and empties the input at once', async () => {
    const ai = fakeAiService();
    ai.answer(() => streamReply(['She ', 'lives.']));
    render(<ChatPanel />);

    typeQuestion('  Does Mara live?  ');
    fireEvent.keyDown(input(), { key: 'Enter' });

    expect(input().value).toBe('');
    await screen.findByText('She lives.');
    expect(ai.requests[0].messages.at(-1)).toEqual({ role: 'user', content: 'Does Mara live?' });
    expect(screen.getAllByTestId('chat-user').map((bubble) => bubble.textContent)).toEqual(['Does Mara live?']);
  });

  it.each<[string, string, { shiftKey?: boolean }]>([
    ['Shift+Enter', 'A question', { shiftKey: true }],
    ['Enter with a blank input', '   ', {}],
  ])('sends nothing on %s', (_, text, modifiers) => {
    const ai = fakeAiService();
    render(<ChatPanel />);
    typeQuestion(text);
    fireEvent.keyDown(input(), { key: 'Enter', ...modifiers });
    expect(ai.requests).toEqual([]);
    expect(input().value).toBe(text);
  });

  it('shows "…" until the first delta and keeps Send disabled until the answer ends', async () => {
    const reply = deferred<Response>();
    const ai = fakeAiService();
    ai.answer(() => reply.promise);
    render(<ChatPanel />);
    typeQuestion('First');
    fireEvent.click(sendButton());
    await vi.waitFor(() => expect(ai.requests).toHaveLength(1));

    expect(screen.getByTestId('chat-assistant').textContent).toBe('…');
    typeQuestion('Second');
    expect(sendButton()).toHaveProperty('disabled', true);

    await act(async () => reply.resolve(streamReply(['Done.'])));
    await screen.findByText('Done.');
    expect(sendButton()).toHaveProperty('disabled', false);
  });

  it('shows answers as text, never as markup', async () => {
    fakeAiService().answer(() => streamReply(['<img src=x onerror="alert(1)"> **bold**']));
    render(<ChatPanel />);
    typeQuestion('Q');
    fireEvent.click(sendButton());
    const bubble = await screen.findByText('<img src=x onerror="alert(1)"> **bold**');
    expect(bubble.querySelector('img')).toBeNull();
  });

  it.each<[number, string]>([
    [1, '1 story decision remembered'],
    [2, '2 story decisions remembered'],
  ])('shows a badge for %i remembered entries', (count, title) => {
    const memory: MemoryEntry[] = Array.from({ length: count }, (_, n) => ({ id: `${n}`, date: 'd', summary: 's', tags: [] }));
    useChatStore.setState({ memory });
    render(<ChatPanel />);
    const badge = screen.getByTestId('memory-badge');
    expect(badge.textContent).toBe(`✦ ${count}`);
    expect(badge.getAttribute('title')).toBe(title);
  });

  it('shows no badge without memory', () => {
    render(<ChatPanel />);
    expect(screen.queryByTestId('memory-badge')).toBeNull();
  });

  it('shows "saving…" while a clear is summarising, then empties the chat', async () => {
    const summary = deferred<Response>();
    const ai = fakeAiService();
    ai.answer(() => summary.promise);
    fakeCommands({});
    useProjectStore.setState({
      activeProject: { id: 'p1', title: 't', genre: 'g', created_at: '', updated_at: '', chapters: [] },
    });
    useChatStore.setState({ memoryProjectId: 'p1', memoryRequestedFor: 'p1' });
    for (const text of ['a', 'b', 'c', 'd']) useChatStore.getState().addUserMessage(text);
    render(<ChatPanel />);

    fireEvent.click(screen.getByRole('button', { name: 'clear' }));
    const saving = await screen.findByRole('button', { name: 'saving…' });
    expect(saving).toHaveProperty('disabled', true);
    await vi.waitFor(() => expect(ai.requests).toHaveLength(1));

    await act(async () => summary.resolve(plainReply('{"summary":""}')));
    await screen.findByRole('button', { name: 'clear' });
    expect(screen.queryAllByTestId('chat-user')).toEqual([]);
  });

  it('keeps the typed question while Ghost Write is shown', () => {
    render(<ChatPanel />);
    typeQuestion('Half-typed');
    fireEvent.click(screen.getByRole('button', { name: '✦ Ghost Write' }));
    expect(screen.getByText('✦ Write Scene')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Chat' }));
    expect(input().value).toBe('Half-typed');
    expect(screen.queryByText('✦ Write Scene')).toBeNull();
  });

  it('keeps the conversation across a project switch, with an answer that ends after it', async () => {
    const ai = fakeAiService();
    const reply = deferred<Response>();
    ai.answer(() => reply.promise);
    useProjectStore.setState({ activeProject: makeProject('p1', [], { title: 'The Salt Road' }) });
    render(<ChatPanel />);
    typeQuestion('Where is Mara?');
    fireEvent.click(sendButton());
    await vi.waitFor(() => expect(ai.requests).toHaveLength(1));

    act(() => useProjectStore.setState({ activeProject: makeProject('p2', [], { title: 'Other Book' }) }));
    await act(async () => reply.resolve(streamReply(['In the ', 'salt mine.'])));

    await screen.findByText('In the salt mine.');
    expect(screen.getAllByTestId('chat-user').map((bubble) => bubble.textContent)).toEqual(['Where is Mara?']);
    // The next question goes out with the open project and the conversation so far.
    ai.answer(() => streamReply(['Nowhere.']));
    typeQuestion('And Ode?');
    fireEvent.click(sendButton());
    await screen.findByText('Nowhere.');
    expect(ai.requests[1].messages[0].content).toContain('Title: "Other Book"');
    expect(ai.requests[1].messages.slice(1).map((message) => message.content)).toEqual([
      'Where is Mara?',
      'In the salt mine.',
      'And Ode?',
    ]);
  });
});
