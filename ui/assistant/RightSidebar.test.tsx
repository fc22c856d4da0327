import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { useGhostWriteStore } from '../editor/useGhostWriteStore';
import { useBibleContextStore } from '../world/useBibleContextStore';
import { useExtractionQueue, type ExtractionPacket } from '../world/useExtractionQueue';
import RightSidebar from './RightSidebar';
import { useChatStore } from './useChatStore';

beforeEach(() => {
  useChatStore.setState(useChatStore.getInitialState());
  useGhostWriteStore.setState(useGhostWriteStore.getInitialState());
  useBibleContextStore.setState(useBibleContextStore.getInitialState());
  useExtractionQueue.setState(useExtractionQueue.getInitialState());
});
afterEach(cleanup);

const packet = (n: number): ExtractionPacket => ({ id: `${n}`, projectId: 'p', chapterId: 'c', text: 't', createdAt: 0, retries: 0 });
const tab = (id: string) => document.getElementById(id)!;
const markOf = (id: string) => {
  const element = tab(id);
  const marks = [
    element.querySelector('[data-testid="activity-dot"]') ? 'dot' : null,
    element.querySelector('[data-testid="waiting-packets"]')?.textContent ?? null,
  ].filter((mark) => mark !== null);
  return marks.length > 0 ? marks.join('+') : null;
};

describe('RightSidebar', () => {
  it('shows the four tabs with their element ids, Bible first', () => {
    render(<RightSidebar />);
    expect(screen.getAllByRole('tab').map((button) => [button.id, button.textContent])).toEqual([
      ['tut-bible', 'Bible'],
      ['tut-chat', 'Chat'],
      ['tut-brainstorm', 'Ideas'],
      ['tut-beta', 'Beta'],
    ]);
    expect(tab('tut-bible').getAttribute('aria-selected')).toBe('true');
  });

  it.each<[string, () => void, string | null, string | null]>([
    ['nothing when idle', () => {}, null, null],
    ['the waiting packets while no drain runs', () => useExtractionQueue.setState({ packets: [1, 2, 3].map(packet) }), '3', null],
    ['the dot once the drain starts', () => useExtractionQueue.setState({ packets: [1, 2, 3].map(packet), isDraining: true }), 'dot', null],
    ['the dot while indexing', () => useBibleContextStore.setState({ isIndexing: true }), 'dot', null],
    [
      'the dot and the waiting packets while indexing without a drain',
      () => {
        useBibleContextStore.setState({ isIndexing: true });
        useExtractionQueue.setState({ packets: [packet(1)] });
      },
      'dot+1',
      null,
    ],
    ['the chat dot while thinking', () => useChatStore.setState({ isThinking: true }), null, 'dot'],
    ['the chat dot while an answer streams', () => void useChatStore.getState().startAssistantMsg(), null, 'dot'],
    ['the chat dot while a scene is written', () => useGhostWriteStore.setState({ isWriting: true }), null, 'dot'],
  ])('marks %s', (_, arrange, bible, chat) => {
    arrange();
    render(<RightSidebar />);
    expect([markOf('tut-bible'), markOf('tut-chat'), markOf('tut-brainstorm'), markOf('tut-beta')]).toEqual([bible, chat, null, null]);
  });

  it('keeps every panel mounted, so typed text survives a visit to another tab', () => {
    render(<RightSidebar />);
    fireEvent.click(tab('tut-chat'));
    const input = screen.getByPlaceholderText('Ask your co-author… (Enter to send)') as HTMLTextAreaElement;
    fireEvent.change(input, { target: { value: 'Keep me' } });

    fireEvent.click(tab('tut-beta'));
    expect(tab('tut-beta').getAttribute('aria-selected')).toBe('true');
    expect(input.closest('[role="tabpanel"]')?.className).toContain('hidden');

    fireEvent.click(tab('tut-chat'));
    expect(input.value).toBe('Keep me');
    expect(input.closest('[role="tabpanel"]')?.className).not.toContain('hidden');
  });
});
