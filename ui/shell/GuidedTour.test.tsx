import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import GuidedTour, { tourStartDelayMs, tourSteps, tutorialDoneKey } from './GuidedTour';
import { layOutTour, type TourLayout, type TourPlacement, type TourRect } from './tourPlacement';

describe('layOutTour', () => {
  const wide = { width: 1400, height: 900 };
  it.each<[string, TourRect, TourPlacement, number, { width: number; height: number }, TourLayout]>([
    [
      'right of the sidebar, centred on it',
      { left: 0, top: 40, width: 256, height: 800 },
      'right',
      160,
      wide,
      { spotlight: { left: -10, top: 30, width: 276, height: 820 }, card: { left: 280, top: 360 }, arrow: { side: 'left', offset: 80 } },
    ],
    [
      'right of an anchor near the bottom, held above the bottom margin',
      { left: 0, top: 860, width: 100, height: 30 },
      'right',
      160,
      wide,
      { spotlight: { left: -10, top: 850, width: 120, height: 50 }, card: { left: 124, top: 732 }, arrow: { side: 'left', offset: 143 } },
    ],
    [
      'right in a window lower than the card: the top margin wins',
      { left: 0, top: 40, width: 100, height: 20 },
      'right',
      160,
      { width: 1400, height: 100 },
      { spotlight: { left: -10, top: 30, width: 120, height: 40 }, card: { left: 124, top: 8 }, arrow: { side: 'left', offset: 42 } },
    ],
    [
      'below a header button at the right edge, held inside the window',
      { left: 1380, top: 8, width: 26, height: 26 },
      'bottom',
      160,
      wide,
      { spotlight: { left: 1370, top: -2, width: 46, height: 46 }, card: { left: 1152, top: 58 }, arrow: { side: 'top', offset: 224 } },
    ],
    [
      'below an anchor at the left edge, the arrow kept off the corner',
      { left: 2, top: 8, width: 20, height: 20 },
      'bottom',
      160,
      wide,
      { spotlight: { left: -8, top: -2, width: 40, height: 40 }, card: { left: 8, top: 52 }, arrow: { side: 'top', offset: 16 } },
    ],
    [
      'below a hidden anchor (empty at the top-left corner)',
      { left: 0, top: 0, width: 0, height: 0 },
      'bottom',
      160,
      wide,
      { spotlight: { left: -10, top: -10, width: 20, height: 20 }, card: { left: 8, top: 24 }, arrow: { side: 'top', offset: 16 } },
    ],
    [
      'left of the right sidebar',
      { left: 1100, top: 100, width: 300, height: 40 },
      'left',
      160,
      wide,
      { spotlight: { left: 1090, top: 90, width: 320, height: 60 }, card: { left: 836, top: 40 }, arrow: { side: 'right', offset: 80 } },
    ],
    [
      'left of an anchor at the left edge, partly outside the window',
      { left: 20, top: 100, width: 40, height: 40 },
      'left',
      100,
      wide,
      { spotlight: { left: 10, top: 90, width: 60, height: 60 }, card: { left: -244, top: 70 }, arrow: { side: 'right', offset: 50 } },
    ],
    [
      'above an anchor, from the measured height',
      { left: 600, top: 500, width: 100, height: 30 },
      'top',
      120,
      wide,
      { spotlight: { left: 590, top: 490, width: 120, height: 50 }, card: { left: 530, top: 356 }, arrow: { side: 'bottom', offset: 120 } },
    ],
  ])('%s', (_, anchor, placement, height, windowSize, expected) => {
    expect(layOutTour(anchor, placement, height, windowSize)).toEqual(expected);
  });
});

// Anchors in the page and the rectangles the layout would give them. jsdom
// lays nothing out, so rectangles are looked up here by element id; the
// tour's card measures 120 px high.
const anchorRects = new Map<string, TourRect>();

function placeAnchor(id: string, rect: TourRect) {
  if (!document.getElementById(id)) {
    const element = document.createElement('div');
    element.id = id;
    document.body.append(element);
  }
  anchorRects.set(id, rect);
}

function placeAllAnchors() {
  tourSteps.forEach((step, index) => placeAnchor(step.target.slice(1), { left: 100 * index, top: 10, width: 30, height: 20 }));
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  anchorRects.clear();
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const rect = anchorRects.get(this.id) ?? { left: 0, top: 0, width: 0, height: this.getAttribute('role') === 'dialog' ? 120 : 0 };
    return { ...rect, x: rect.left, y: rect.top, right: rect.left + rect.width, bottom: rect.top + rect.height, toJSON() {} } as DOMRect;
  });
});

afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const card = () => screen.queryByRole('dialog');
const counter = () => card()?.querySelector('.tabular-nums')?.textContent;
const dimming = () => screen.getByTestId('tour-dimming');
const press = (name: string) => fireEvent.click(screen.getByRole('button', { name }));

async function renderStarted() {
  const view = render(<GuidedTour />);
  await act(() => vi.advanceTimersByTimeAsync(tourStartDelayMs));
  return view;
}

describe('GuidedTour', () => {
  it.each<[string, string | null, boolean]>([
    ['no stored flag', null, true],
    ['an empty stored flag', '', true],
    ['the stored flag "1"', '1', false],
    ['the stored flag "0"', '0', false],
  ])('with %s starts: %s', async (_, stored, starts) => {
    if (stored !== null) localStorage.setItem(tutorialDoneKey, stored);
    placeAllAnchors();
    render(<GuidedTour />);
    await act(() => vi.advanceTimersByTimeAsync(tourStartDelayMs - 1));
    expect(card()).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(card() !== null).toBe(starts);
  });

  it('walks the eight steps forward and back, and "Done" stores the flag', async () => {
    placeAllAnchors();
    await renderStarted();

    expect(card()!.getAttribute('aria-label')).toBe('Projects & Chapters');
    expect(counter()).toBe('1/8');
    expect(screen.queryByRole('button', { name: '←' })).toBeNull();
    expect(screen.getAllByTestId('tour-dot').map((dot) => dot.className.includes('w-4'))).toEqual([
      true, false, false, false, false, false, false, false,
    ]);

    press('Next →');
    expect(card()!.textContent).toContain(tourSteps[1].body);
    expect(counter()).toBe('2/8');
    press('←');
    expect(counter()).toBe('1/8');

    for (let step = 2; step <= 8; step++) press('Next →');
    expect(card()!.getAttribute('aria-label')).toBe('AI Beta Reader');
    expect(counter()).toBe('8/8');
    expect(screen.queryByRole('button', { name: 'Next →' })).toBeNull();
    expect(localStorage.getItem(tutorialDoneKey)).toBeNull();

    press('Done');
    expect(card()).toBeNull();
    expect(screen.queryByTestId('tour-dimming')).toBeNull();
    expect(localStorage.getItem(tutorialDoneKey)).toBe('1');
  });

  it('"Skip" on any step stores the flag and ends the tour for good', async () => {
    placeAllAnchors();
    await renderStarted();
    press('Next →');
    press('Next →');
    press('Skip');

    expect(card()).toBeNull();
    expect(localStorage.getItem(tutorialDoneKey)).toBe('1');
    fireEvent(window, new Event('resize'));
    await act(() => vi.advanceTimersByTimeAsync(tourStartDelayMs));
    expect(card()).toBeNull();
  });

  it('puts the spotlight around the anchor and the card beside it', async () => {
    placeAnchor('tut-sidebar', { left: 0, top: 40, width: 256, height: 800 });
    await renderStarted();
    const style = dimming().style;
    expect([style.left, style.top, style.width, style.height]).toEqual(['-10px', '30px', '276px', '820px']);
    expect(style.boxShadow).toBe('0 0 0 9999px rgba(0,0,0,0.68)');
    expect(style.pointerEvents).toBe('none');
    // jsdom's window is 768 px high; the card measured 120 px.
    expect([card()!.style.left, card()!.style.top]).toEqual(['280px', `${440 - 60}px`]);
  });

  it('measures again on a window resize, not on scrolling', async () => {
    placeAnchor('tut-sidebar', { left: 0, top: 40, width: 256, height: 800 });
    await renderStarted();
    placeAnchor('tut-sidebar', { left: 0, top: 40, width: 300, height: 600 });

    fireEvent.scroll(window);
    expect(dimming().style.width).toBe('276px');
    fireEvent(window, new Event('resize'));
    expect(dimming().style.width).toBe('320px');
  });

  it('draws nothing while the step\'s anchor is missing and shows once a resize finds it', async () => {
    await renderStarted();
    expect(card()).toBeNull();

    placeAnchor('tut-sidebar', { left: 0, top: 40, width: 256, height: 800 });
    fireEvent(window, new Event('resize'));
    expect(counter()).toBe('1/8');
    expect(localStorage.getItem(tutorialDoneKey)).toBeNull();
  });

  it('never starts when it is gone before 600 ms', async () => {
    placeAllAnchors();
    const { unmount } = render(<GuidedTour />);
    await act(() => vi.advanceTimersByTimeAsync(tourStartDelayMs - 1));
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
