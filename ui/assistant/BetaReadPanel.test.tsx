import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ChapterMeta, ProjectMeta } from '../shell/types';
import { deferred } from '../shell/testBridge';
import { useProjectStore } from '../shell/useProjectStore';
import { useWorldStore } from '../world/useWorldStore';
import { BetaReadPanel, betaReadFailure } from './BetaReadPanel';
import { fakeAiService, plainReply } from './testSupport';

const chapter: ChapterMeta = { id: 'c1', title: 'Arrival', order: 0, word_count: 900, created_at: '', updated_at: '' };
const project = (chapters: ChapterMeta[]): ProjectMeta => ({
  id: 'p1',
  title: 'The Salt Road',
  genre: 'Novel',
  created_at: '',
  updated_at: '',
  chapters,
});

beforeEach(() => {
  useProjectStore.setState(useProjectStore.getInitialState());
  useWorldStore.setState(useWorldStore.getInitialState());
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const runButton = () => screen.getByRole('button');
const reportOf = (overall_score: number, summary: string) =>
  JSON.stringify({ overall_score, summary, issues: [], strengths: [], suggestions: [] });

async function runWith(answer: string) {
  const ai = fakeAiService();
  ai.answer(() => plainReply(answer));
  fireEvent.click(runButton());
  await screen.findByText(/Re-run Beta Read|Run Beta Read/);
  return ai;
}

describe('BetaReadPanel', () => {
  it.each<[string, ProjectMeta | null, string]>([
    ['without a project', null, 'Open a project to run a beta read.'],
    ['for a project without chapters', project([]), 'Add some chapters first — the beta reader needs content to analyse.'],
  ])('cannot run %s', (_, open, text) => {
    useProjectStore.setState({ activeProject: open });
    render(<BetaReadPanel />);
    expect(screen.getByText(text)).toBeTruthy();
    expect(runButton()).toHaveProperty('disabled', true);
  });

  it('sends relationships by entity name, an unknown id as it is', async () => {
    useProjectStore.setState({ activeProject: project([chapter]) });
    useWorldStore.setState({
      entities: [
        { id: 'e1', entity_type: 'character', name: 'Mara', description: '', x: 0, y: 0 },
        { id: 'e1', entity_type: 'character', name: 'Second Mara', description: '', x: 0, y: 0 },
      ],
      relationships: [{ id: 'r1', source: 'gone', target: 'e1', label: 'haunts' }],
    });
    render(<BetaReadPanel />);

    const ai = await runWith(reportOf(80, 'Good.'));

    const data = JSON.parse(ai.requests[0].messages[1].content.replace('Analyse this story:\n\n', ''));
    expect(data.relationships).toEqual([{ from: 'gone', to: 'Mara', label: 'haunts' }]);
  });

  it('shows the report as text, with a sign and colour per issue', async () => {
    useProjectStore.setState({ activeProject: project([chapter]) });
    render(<BetaReadPanel />);

    await runWith(
      JSON.stringify({
        overall_score: 75,
        summary: 'A <b>tight</b> draft.',
        issues: [
          { type: 'dead_branch', severity: 'high', title: 'The letter', detail: 'Never opened.', chapter: 'Arrival' },
          { type: 'pacing', severity: 'medium', title: 'Slow start', detail: 'd' },
          { type: 'consistency', severity: 'low', title: 'Eye colour', detail: 'd' },
          { type: 'tone', severity: 'low', title: 'Odd one', detail: 'd' },
        ],
        strengths: ['Voice'],
        suggestions: ['Cut the prologue'],
      }),
    );

    expect(screen.getByTestId('beta-score').textContent).toBe('75');
    expect(screen.getByTestId('beta-score').className).toContain('green');
    expect(screen.getByText('A <b>tight</b> draft.')).toBeTruthy();
    expect(screen.getByText('Issues (4)')).toBeTruthy();
    const cards = screen.getAllByTestId('beta-issue');
    // Warning, stopwatch, lightning, and a link for a type outside the four.
    const sign = (card: HTMLElement) => card.querySelector('[data-testid="beta-issue-sign"] svg')?.getAttribute('class');
    expect(cards.map(sign)).toEqual([
      expect.stringContaining('lucide-triangle-alert'),
      expect.stringContaining('lucide-timer'),
      expect.stringContaining('lucide-zap'),
      expect.stringContaining('lucide-link'),
    ]);
    expect(cards[0].textContent).toContain('HIGH');
    expect(cards[0].textContent).toContain('Arrival');
    expect(cards[0].className).toContain('red');
    expect(cards[1].className).toContain('amber');
    expect(cards[2].className).toContain('stone');
    expect(screen.getByText('Strengths')).toBeTruthy();
    expect(screen.getByText('Suggestions')).toBeTruthy();
    expect(runButton().textContent).toBe('Re-run Beta Read');
  });

  it.each<[number, string]>([
    [50, 'amber'],
    [49, 'red'],
  ])('colours a score of %i %s and shows no issues heading for none', async (score, colour) => {
    useProjectStore.setState({ activeProject: project([chapter]) });
    render(<BetaReadPanel />);
    await runWith(JSON.stringify({ overall_score: score, summary: 's', issues: [], strengths: [], suggestions: [] }));
    expect(screen.getByTestId('beta-score').className).toContain(colour);
    expect(screen.queryByText(/^Issues/)).toBeNull();
  });

  it.each([
    ['text before the report', 'Here is my report: {"overall_score": 10}'],
    ['an answer without a report', '{}'],
  ])('shows the failure text above the previous report for %s', async (_, answer) => {
    useProjectStore.setState({ activeProject: project([chapter]) });
    render(<BetaReadPanel />);
    await runWith(reportOf(90, 'First run.'));

    await runWith(answer);

    expect(screen.getByRole('alert').textContent).toBe(betaReadFailure);
    expect(screen.getByTestId('beta-score').textContent).toBe('90');
    expect(screen.getByText('First run.')).toBeTruthy();
  });

  it('shows the placeholder instead of the report while reading', async () => {
    useProjectStore.setState({ activeProject: project([chapter]) });
    render(<BetaReadPanel />);
    await runWith(reportOf(90, 'First run.'));
    const ai = fakeAiService(); // never answers

    await act(async () => fireEvent.click(runButton()));
    // Sent before the test ends, so that it is not taken for a later test's.
    await vi.waitFor(() => expect(ai.requests).toHaveLength(1));

    expect(screen.getByTestId('beta-placeholder')).toBeTruthy();
    expect(screen.queryByTestId('beta-report')).toBeNull();
    expect(runButton().textContent).toBe('Reading your manuscript…');
    expect(runButton()).toHaveProperty('disabled', true);
  });

  it('keeps a report across a project switch, also one that arrives after it, until a read of the open project', async () => {
    useProjectStore.setState({ activeProject: project([chapter]) });
    render(<BetaReadPanel />);
    const ai = fakeAiService();
    const answer = deferred<Response>();
    ai.answer(() => answer.promise);
    fireEvent.click(runButton());
    await vi.waitFor(() => expect(ai.requests).toHaveLength(1));

    act(() => useProjectStore.setState({ activeProject: { ...project([chapter]), id: 'p2', title: 'Other Book' } }));
    await act(async () => answer.resolve(plainReply(reportOf(70, 'The Salt Road read.'))));
    expect(await screen.findByText('The Salt Road read.')).toBeTruthy();

    ai.answer(() => plainReply(reportOf(40, 'Other Book read.')));
    fireEvent.click(screen.getByRole('button', { name: 'Re-run Beta Read' }));
    expect(await screen.findByText('Other Book read.')).toBeTruthy();
    expect(JSON.parse(ai.requests[1].messages[1].content.replace('Analyse this story:\n\n', '')).title).toBe('Other Book');
    expect(screen.queryByText('The Salt Road read.')).toBeNull();
  });
});
