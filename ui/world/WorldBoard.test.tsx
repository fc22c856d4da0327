import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeAiService, plainReply } from '../assistant/testSupport';
import { setTransport } from '../shell/bridge';
import { deferred, installRecordingBridge, makeChapter, makeProject } from '../shell/testBridge';
import { useProjectStore } from '../shell/useProjectStore';
import { useExtractionQueue } from './useExtractionQueue';
import { useWorldStore } from './useWorldStore';
import WorldBoard, { boardSaveDelayMs } from './WorldBoard';
import type { WbEntity, WbRelationship, WorldbuildingData } from './worldTypes';

const entity = (id: string, name: string, x: number, y: number, entity_type = 'character'): WbEntity => ({
  id,
  entity_type,
  name,
  description: `About ${name}.`,
  x,
  y,
});
const rel = (id: string, source: string, target: string, label: string): WbRelationship => ({ id, source, target, label });

let onDisk: WorldbuildingData;
let chapterText: string;
let bridge: ReturnType<typeof installRecordingBridge>;

beforeEach(() => {
  vi.useFakeTimers();
  useWorldStore.setState(useWorldStore.getInitialState());
  useExtractionQueue.setState(useExtractionQueue.getInitialState());
  useProjectStore.setState({ activeProject: makeProject('p1', [makeChapter('c1', 0)], { title: 'The Salt Road' }), activeChapterId: 'c1' });
  onDisk = {
    entities: [entity('a', 'Mara', 0, 0), entity('b', 'Saltgate', 400, 0, 'location'), entity('c', 'Ode', 0, 300)],
    relationships: [rel('r1', 'a', 'b', 'lives in'), rel('r2', 'c', 'a', 'hunts')],
  };
  chapterText = 'Mara came home to Saltgate.';
  bridge = installRecordingBridge({
    load_worldbuilding: () => onDisk,
    save_worldbuilding: ({ data }) => {
      onDisk = data as WorldbuildingData;
      return null;
    },
    load_all_chapters: () => [{ id: 'c1', title: 'Homecoming', text: chapterText }],
  });
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  useProjectStore.setState(useProjectStore.getInitialState());
});

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const card = (name: string) => screen.getAllByTestId('world-card').find((element) => element.textContent?.includes(name))!;
const cardNames = () => screen.queryAllByTestId('world-card').map((element) => element.querySelector('.font-bold')?.textContent);
const footer = () => [screen.getByTestId('world-entity-count').textContent, screen.getByTestId('world-relationship-count').textContent];
const layer = () => screen.getByTestId('world-layer');

async function openBoard(onClose = () => {}) {
  render(<WorldBoard onClose={onClose} />);
  await settle();
}

describe('WorldBoard', () => {
  it('shows the cards the chapter names, and every card under "All"', async () => {
    await openBoard();
    expect(screen.getByText('— The Salt Road')).toBeTruthy();
    expect(screen.getByRole('heading').textContent).toBe('World Board');
    expect(cardNames()).toEqual(['Mara', 'Saltgate']);
    expect(footer()).toEqual(['2 entities of 3', '1 relationships']);
    expect(screen.getByRole('button', { name: 'This chapter (2)' }).title).toBe('Show entities from the current chapter only');
    expect(screen.getByTestId('world-legend').textContent).toBe('Characters (1)Locations (1)');
    expect(card('Mara').style.left).toBe('0px');
    expect(card('Saltgate').style.left).toBe('400px');

    fireEvent.click(screen.getByRole('button', { name: 'All' }));
    expect(cardNames()).toEqual(['Mara', 'Saltgate', 'Ode']);
    expect(footer()).toEqual(['3 entities', '2 relationships']);
    expect(screen.getByRole('button', { name: 'All (3)' }).title).toBe('Show all entities across the project');
    expect(screen.getAllByTestId('world-relationship')).toHaveLength(2);
  });

  it.each<[string, string, string[]]>([
    ['a chapter that names nobody', 'Nobody at all.', ['No entities found in this chapter.']],
    ['an empty world', '', ['No world entities yet.']],
  ])('says so for %s', async (_, text, lines) => {
    chapterText = text;
    if (text === '') onDisk = { entities: [], relationships: [] };
    await openBoard();
    for (const line of lines) expect(screen.getByText(line)).toBeTruthy();
  });

  it('drags a card by the pointer movement over the zoom and saves its place 800 ms after the release', async () => {
    await openBoard();
    for (let step = 0; step < 4; step += 1) fireEvent.click(screen.getByRole('button', { name: '−' }));
    expect(screen.getByTestId('world-zoom').textContent).toBe('40%');

    fireEvent.pointerDown(card('Mara'), { clientX: 100, clientY: 100, pointerId: 1 });
    fireEvent.pointerMove(card('Mara'), { clientX: 140, clientY: 120, pointerId: 1 });
    expect([card('Mara').style.left, card('Mara').style.top]).toEqual(['100px', '50px']);
    expect(card('Mara').className).toContain('ring-amber-400');

    // Meanwhile a drain merged a new entity into the file.
    onDisk = { ...onDisk, entities: [...onDisk.entities, entity('d', 'Dusk', 900, 900, 'event')] };
    fireEvent.pointerUp(card('Mara'), { clientX: 140, clientY: 120, pointerId: 1 });
    await act(() => vi.advanceTimersByTimeAsync(boardSaveDelayMs - 1));
    expect(bridge.callsOf('save_worldbuilding')).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));

    expect(bridge.callsOf('save_worldbuilding')).toHaveLength(1);
    expect(onDisk.entities.map(({ id, x, y }) => [id, x, y])).toEqual([
      ['a', 100, 50],
      ['b', 400, 0],
      ['c', 0, 300],
      ['d', 900, 900],
    ]);
  });

  it('saves once after several quick drags, also when the board was closed', async () => {
    await openBoard();
    for (const x of [10, 20]) {
      fireEvent.pointerDown(card('Mara'), { clientX: 0, clientY: 0, pointerId: 1 });
      fireEvent.pointerMove(card('Mara'), { clientX: x, clientY: 0, pointerId: 1 });
      fireEvent.pointerUp(card('Mara'), { pointerId: 1 });
      await act(() => vi.advanceTimersByTimeAsync(400));
    }
    cleanup();
    await act(() => vi.advanceTimersByTimeAsync(boardSaveDelayMs));
    expect(bridge.callsOf('save_worldbuilding')).toHaveLength(1);
    expect(onDisk.entities[0]).toMatchObject({ x: 30, y: 0 });
  });

  it('pans with the background and zooms with the wheel about the top-left corner', async () => {
    await openBoard();
    expect(layer().style.transform).toBe('translate(60px, 60px) scale(1)');
    const view = screen.getByTestId('world-view');
    fireEvent.pointerDown(view, { clientX: 10, clientY: 10, pointerId: 1 });
    fireEvent.pointerMove(view, { clientX: 60, clientY: -20, pointerId: 1 });
    fireEvent.pointerUp(view, { pointerId: 1 });
    expect(layer().style.transform).toBe('translate(110px, 30px) scale(1)');

    const down = new WheelEvent('wheel', { deltaY: 100, cancelable: true, bubbles: true });
    act(() => void view.dispatchEvent(down));
    expect(down.defaultPrevented).toBe(true);
    act(() => void view.dispatchEvent(new WheelEvent('wheel', { deltaX: 30, cancelable: true, bubbles: true })));
    act(() => void view.dispatchEvent(new WheelEvent('wheel', { deltaX: 30, cancelable: true, bubbles: true })));
    expect(screen.getByTestId('world-zoom').textContent).toBe('108%');
    expect(layer().style.transform).toBe('translate(110px, 30px) scale(1.08)');

    fireEvent.click(screen.getByRole('button', { name: 'Reset view' }));
    expect(layer().style.transform).toBe('translate(60px, 60px) scale(1)');
    // No drag happened, so nothing is saved.
    await act(() => vi.advanceTimersByTimeAsync(boardSaveDelayMs));
    expect(bridge.callsOf('save_worldbuilding')).toEqual([]);
  });

  it('shows every connection of the hovered card, but not while dragging', async () => {
    await openBoard();
    fireEvent.pointerEnter(card('Mara'));
    const hover = screen.getByTestId('world-hover-card');
    expect(within(hover).getByText('Connections')).toBeTruthy();
    // Ode is not on view, yet the connection is listed.
    expect(hover.textContent).toContain('lives in Saltgate');
    expect(hover.textContent).toContain('Ode hunts ←');

    fireEvent.pointerDown(card('Mara'), { clientX: 0, clientY: 0, pointerId: 1 });
    expect(screen.queryByTestId('world-hover-card')).toBeNull();
    fireEvent.pointerEnter(card('Saltgate'));
    expect(screen.queryByTestId('world-hover-card')).toBeNull();
  });

  it('counts connections that are not drawn under both of their cards', async () => {
    onDisk = {
      entities: [
        entity('c', 'Centre', 0, 0),
        entity('a', 'Near', 100, 0),
        entity('b', 'Mid', 0, 200),
        entity('d', 'Far', 300, 0),
        entity('d1', 'Far One', 310, 0),
        entity('d2', 'Far Two', 300, 10),
      ],
      relationships: [rel('c-d', 'c', 'd', 'distant'), rel('c-a', 'c', 'a', 'x'), rel('b-c', 'b', 'c', 'y'), rel('d-d1', 'd', 'd1', 'z'), rel('d2-d', 'd2', 'd', 'w')],
    };
    chapterText = '';
    await openBoard();
    const buttons = screen.getAllByTestId('world-overflow');
    expect(buttons.map((button) => [button.style.left, button.style.top, button.textContent])).toEqual([
      ['0px', '135px', '↔ 1 more connection'],
      ['300px', '135px', '↔ 1 more connection'],
    ]);
    fireEvent.pointerEnter(buttons[1]);
    expect(within(buttons[1]).getByRole('listitem').textContent).toBe('distant ← Centre');
  });

  it('clears the world after the writer agrees', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    await openBoard();
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(confirm).toHaveBeenCalledWith('Clear all world entities and start fresh?');
    expect(bridge.callsOf('save_worldbuilding')).toEqual([]);

    confirm.mockReturnValue(true);
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    await settle();
    expect(bridge.callsOf('save_worldbuilding')).toEqual([{ projectId: 'p1', data: { entities: [], relationships: [] } }]);
    expect(screen.getByText('No world entities yet.')).toBeTruthy();
    expect(screen.getByTestId('world-status').textContent).toBe('Board cleared.');
    expect(screen.getByRole('button', { name: 'Clear' })).toHaveProperty('disabled', true);
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(screen.queryByTestId('world-status')).toBeNull();
  });

  it('re-indexes every chapter, then reloads and notes the outcome for 4 s', async () => {
    const answer = deferred<Response>();
    fakeAiService().answer(() => answer.promise);
    bridge.handlers.merge_worldbuilding = () => {
      onDisk = { ...onDisk, entities: [...onDisk.entities, entity('d', 'Dusk', 900, 900, 'event')] };
      return onDisk;
    };
    chapterText = 'Mara came home to Saltgate at Dusk, and the tide came in behind her.';
    await openBoard();
    fireEvent.click(screen.getByRole('button', { name: '↺ Re-index all chapters' }));
    await settle();
    expect(screen.getByRole('button', { name: 'Indexing…' })).toHaveProperty('disabled', true);
    answer.resolve(plainReply(JSON.stringify({ entities: [{ type: 'event', name: 'Dusk' }] })));
    await vi.waitFor(async () => {
      await settle();
      expect(screen.getByTestId('world-status').textContent).toBe('Done — 1 chapters, 1 entities found.');
    });
    expect(cardNames()).toEqual(['Mara', 'Saltgate', 'Dusk']);
    await act(() => vi.advanceTimersByTimeAsync(4000));
    expect(screen.queryByTestId('world-status')).toBeNull();
  });

  it('reloads the world when a drain ends, and closes only through ×', async () => {
    const onClose = vi.fn();
    await openBoard(onClose);
    act(() => useExtractionQueue.setState({ isDraining: true }));
    expect(screen.getByText('extracting…')).toBeTruthy();
    await act(async () => useExtractionQueue.setState({ isDraining: false }));
    expect(bridge.callsOf('load_worldbuilding')).toHaveLength(2);

    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: '×' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
