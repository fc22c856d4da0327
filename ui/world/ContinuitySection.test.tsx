import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../shell/bridge';
import { fakeAiService, plainReply } from '../assistant/testSupport';
import { deferred, installRecordingBridge } from '../shell/testBridge';
import { ContinuitySection } from './ContinuitySection';
import { useContinuityStore, type Contradiction } from './useContinuityStore';
import { useWorldStore } from './useWorldStore';

beforeEach(() => useContinuityStore.setState(useContinuityStore.getInitialState()));
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
});

const finding = (severity: unknown, entityName: unknown): Contradiction => ({
  entityName,
  fact: 'Has green eyes.',
  contradiction: 'Her brown eyes',
  severity,
  chapterId: 'c1',
  chapterTitle: 'Low Tide',
});

describe('ContinuitySection', () => {
  it('shows the findings by severity, high first, and no others', () => {
    useContinuityStore.setState({
      lastChecked: '10:42:07 AM',
      contradictions: [finding('low', 'Saltgate'), finding('critical', 'Hidden'), finding('high', 'Mara'), finding('medium', { odd: true })],
    });
    render(<ContinuitySection projectId="p1" />);

    const cards = screen.getAllByTestId('contradiction');
    expect(cards.map((card) => card.getAttribute('data-severity'))).toEqual(['high', 'medium', 'low']);
    expect(cards[0].textContent).toBe('HIGHMaraLow TideFact: Has green eyes.Found: Her brown eyes');
    expect(cards[1].textContent).toContain('{"odd":true}');
    expect(screen.getByText('last: 10:42:07 AM')).toBeTruthy();
    expect(screen.queryByText('No contradictions found.')).toBeNull();
  });

  it.each<[string, Partial<ReturnType<typeof useContinuityStore.getState>>, boolean]>([
    ['after a clean check', { lastChecked: '10:00:00 AM', contradictions: [] }, true],
    ['never checked', { lastChecked: null, contradictions: [] }, false],
    ['only findings of an unknown severity', { lastChecked: '10:00:00 AM', contradictions: [finding('critical', 'X')] }, false],
    ['while a check runs', { lastChecked: '10:00:00 AM', contradictions: [], isChecking: true }, false],
    [
      'when chapters could not be checked',
      { lastChecked: '10:00:00 AM', contradictions: [], progress: '2 of 3 chapters could not be checked — see console for details.' },
      false,
    ],
    ['when the check ended early', { lastChecked: '10:00:00 AM', contradictions: [], progress: 'No chapter content found.' }, false],
  ])('says "No contradictions found." %s: %s', (_, state, shown) => {
    useContinuityStore.setState(state);
    render(<ContinuitySection projectId="p1" />);
    expect(screen.queryByText('No contradictions found.') !== null).toBe(shown);
    expect(screen.queryAllByTestId('contradiction')).toEqual([]);
  });

  it('runs a check from its button, which is disabled while it runs', async () => {
    const bridge = installRecordingBridge({ load_all_chapters: () => new Promise(() => {}) });
    render(<ContinuitySection projectId="p1" />);
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Check Continuity' })));

    expect(bridge.callsOf('load_all_chapters')).toEqual([{ projectId: 'p1' }]);
    expect(screen.getByRole('button', { name: 'Checking…' })).toHaveProperty('disabled', true);
    expect(screen.getByText('Loading chapters…')).toBeTruthy();
  });

  it('keeps its findings across a project switch, also those of a check that ends after it, until the next check', async () => {
    const answer = deferred<Response>();
    const ai = fakeAiService();
    ai.answer(() => answer.promise);
    const bridge = installRecordingBridge({
      load_all_chapters: ({ projectId }) =>
        projectId === 'p1' ? [{ id: 'c1', title: 'Low Tide', text: 'Her brown eyes.' }] : new Promise(() => {}),
    });
    useWorldStore.setState({ entities: [{ id: 'e1', entity_type: 'character', name: 'Mara', description: 'Has green eyes.', x: 0, y: 0 }] });
    const { rerender } = render(<ContinuitySection projectId="p1" />);
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Check Continuity' })));
    await vi.waitFor(() => expect(ai.requests).toHaveLength(1));

    rerender(<ContinuitySection projectId="p2" />);
    await act(async () => answer.resolve(plainReply(JSON.stringify({ contradictions: [finding('high', 'Mara')] }))));
    await screen.findByText('Fact: Has green eyes.');
    expect(screen.getByTestId('contradiction').textContent).toContain('Low Tide');

    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Check Continuity' })));
    expect(bridge.callsOf('load_all_chapters').at(-1)).toEqual({ projectId: 'p2' });
    expect(screen.queryAllByTestId('contradiction')).toEqual([]);
  });
});
