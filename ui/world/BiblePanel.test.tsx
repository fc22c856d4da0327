import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../shell/bridge';
import { deferred, installRecordingBridge, makeChapter, makeProject } from '../shell/testBridge';
import { useProjectStore } from '../shell/useProjectStore';
import { BiblePanel } from './BiblePanel';
import { useBibleContextStore } from './useBibleContextStore';
import { useContinuityStore } from './useContinuityStore';
import { useExtractionQueue } from './useExtractionQueue';
import { useWorldStore } from './useWorldStore';
import type { WbEntity } from './worldTypes';

const entity = (name: string, entity_type: string): WbEntity => ({ id: name, entity_type, name, description: `About ${name}.`, x: 0, y: 0 });
const world = [entity('Ann', 'character'), entity('Saltgate', 'location'), entity('Tide Guild', 'organization'), entity('Ode', 'character')];

let chapterTexts: Record<string, string>;
let bridge: ReturnType<typeof installRecordingBridge>;

beforeEach(() => {
  useWorldStore.setState(useWorldStore.getInitialState());
  useBibleContextStore.setState(useBibleContextStore.getInitialState());
  useExtractionQueue.setState(useExtractionQueue.getInitialState());
  useContinuityStore.setState(useContinuityStore.getInitialState());
  useProjectStore.setState({
    activeProject: makeProject('p1', [makeChapter('c1', 0, { summary: 'Stored brief.' })]),
    activeChapterId: 'c1',
  });
  chapterTexts = { c1: 'Annabel walked through SALTGATE at dusk.' };
  bridge = installRecordingBridge({
    load_worldbuilding: () => ({ entities: world, relationships: [] }),
    load_all_chapters: () => Object.entries(chapterTexts).map(([id, text]) => ({ id, title: id, text })),
  });
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
  useProjectStore.setState(useProjectStore.getInitialState());
});

const cards = () => screen.queryAllByTestId('bible-entity').map((card) => card.textContent);
const names = () => screen.queryAllByTestId('bible-entity').map((card) => card.querySelector('.font-bold')?.textContent);
const chips = () => screen.getAllByRole('button', { pressed: undefined }).filter((button) => button.hasAttribute('aria-pressed')).map((chip) => chip.textContent);

async function renderPanel() {
  render(<BiblePanel />);
  await act(async () => {});
}

describe('BiblePanel', () => {
  it('lists the entities the chapter names, by a case-blind substring test', async () => {
    await renderPanel();
    expect(bridge.callsOf('load_worldbuilding')).toEqual([{ projectId: 'p1' }]);
    expect(cards()).toEqual(['CHARACTERAnnAbout Ann.', 'LOCATIONSaltgateAbout Saltgate.']);
    expect(screen.getByText('This chapter')).toBeTruthy();
    expect(screen.getByTestId('bible-entity-count').textContent).toBe('2 of 4');
    expect(chips()).toEqual(['All2', 'Characters1', 'Locations1']);
  });

  it.each<[string, string, string[], string]>([
    ['a chapter that names none of them', 'Nobody here.', [], 'No known entities in this chapter.'],
    ['a chapter without saved text: every entity', '', ['Ann', 'Saltgate', 'Tide Guild', 'Ode'], 'All entities'],
  ])('shows %s', async (_, text, shown, line) => {
    chapterTexts = { c1: text };
    await renderPanel();
    expect(names()).toEqual(shown);
    expect(screen.getByText(line)).toBeTruthy();
  });

  it('filters by type and tells which filter found nothing', async () => {
    await renderPanel();
    fireEvent.click(screen.getByRole('button', { name: 'Locations1' }));
    expect(cards()).toEqual(['LOCATIONSaltgateAbout Saltgate.']);
    expect(screen.getByRole('button', { name: 'Locations1' }).getAttribute('aria-pressed')).toBe('true');

    // The filter stays when the chapter changes, also when its chip is gone.
    chapterTexts = { c1: 'Annabel walked through SALTGATE at dusk.', c2: 'Ann and Ode.' };
    await act(async () => useProjectStore.setState({ activeChapterId: 'c2' }));
    expect(cards()).toEqual([]);
    expect(screen.getByText('No known entities in this chapter.')).toBeTruthy();

    // Without a chapter text every entity counts, and none is a location
    // once the world has lost its only one.
    chapterTexts = {};
    bridge.handlers.load_worldbuilding = () => ({ entities: world.filter((one) => one.entity_type !== 'location'), relationships: [] });
    await act(async () => useProjectStore.setState({ activeChapterId: 'c3' }));
    await act(async () => useExtractionQueue.setState({ isDraining: true }));
    await act(async () => useExtractionQueue.setState({ isDraining: false }));
    expect(screen.getByText('No location entities.')).toBeTruthy();
  });

  it('points to the World Board while the world is empty', async () => {
    bridge.handlers.load_worldbuilding = () => ({ entities: [], relationships: [] });
    await renderPanel();
    expect(screen.getByText('No entities yet — open World Board and click ↺ Re-index.')).toBeTruthy();
    expect(screen.queryByTestId('bible-entity-count')).toBeNull();
  });

  it('reloads the world when a drain of the extraction queue ends', async () => {
    await renderPanel();
    await act(async () => useExtractionQueue.setState({ isDraining: true }));
    expect(screen.getByText('extracting…')).toBeTruthy();
    expect(bridge.callsOf('load_worldbuilding')).toHaveLength(1);
    bridge.handlers.load_worldbuilding = () => ({ entities: [...world, entity('Dusk', 'event')], relationships: [] });
    await act(async () => useExtractionQueue.setState({ isDraining: false }));
    expect(bridge.callsOf('load_worldbuilding')).toHaveLength(2);
    expect(cards()).toHaveLength(3);
  });

  it.each<[string, boolean, boolean, string]>([
    ['indexing', true, false, 'indexing…'],
    ['extracting, which wins over indexing', true, true, 'extracting…'],
  ])('notes when it is %s', async (_, isIndexing, isDraining, note) => {
    useBibleContextStore.setState({ isIndexing });
    useExtractionQueue.setState({ isDraining });
    await renderPanel();
    expect(screen.getByText(note)).toBeTruthy();
    expect(screen.queryByText('This chapter')).toBeNull();
  });

  it('shows the related passages, or an invitation to write', async () => {
    await renderPanel();
    expect(screen.getByText('Write to surface relevant passages from your Story Bible.')).toBeTruthy();
    act(() => useBibleContextStore.setState({ context: { passages: ['The gate at dusk.', 'Ann sails.'], distances: [0.1, 0.2] } }));
    expect(screen.getAllByTestId('bible-passage').map((passage) => passage.textContent)).toEqual(['The gate at dusk.', 'Ann sails.']);
  });

  it('drops the chapter text of a chapter the writer has already left', async () => {
    const slow = deferred<unknown>();
    bridge.handlers.load_all_chapters = () => slow.promise;
    await renderPanel();
    bridge.handlers.load_all_chapters = () => [{ id: 'c2', title: 'c2', text: 'Only Ode.' }];
    await act(async () => useProjectStore.setState({ activeChapterId: 'c2' }));
    await act(async () => slow.resolve([{ id: 'c1', title: 'c1', text: 'Saltgate' }]));
    expect(cards()).toEqual(['CHARACTEROdeAbout Ode.']);
  });

  it('mounts the summary for a listed chapter and the continuity check for any open project', async () => {
    await renderPanel();
    const panel = screen.getByTestId('bible-panel');
    expect(within(panel).getByText('Chapter Summary')).toBeTruthy();
    expect((within(panel).getByRole('textbox') as HTMLTextAreaElement).value).toBe('Stored brief.');
    expect(within(panel).getByRole('button', { name: 'Check Continuity' })).toBeTruthy();

    await act(async () => useProjectStore.setState({ activeChapterId: 'unlisted' }));
    expect(within(panel).queryByText('Chapter Summary')).toBeNull();
    expect(within(panel).getByText('Continuity')).toBeTruthy();

    await act(async () => useProjectStore.setState({ activeProject: null, activeChapterId: null }));
    expect(within(panel).queryByText('Continuity')).toBeNull();
  });
});
