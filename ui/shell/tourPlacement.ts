// Where the guided tour draws its spotlight, its card and the card's arrow
// for one anchor. All values are window coordinates in CSS pixels.

export type TourPlacement = 'right' | 'left' | 'bottom' | 'top';

export interface TourRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const spotlightPadding = 10;
export const tourCardWidth = 240;
export const tourCardGap = 14;
export const windowMargin = 8;
export const assumedCardHeight = 160;
export const arrowSize = 8;
export const arrowInset = 16;

export interface TourLayout {
  spotlight: TourRect;
  card: { left: number; top: number };
  // The side of the card that faces the spotlight, and where along that
  // side the arrow's centre lies, measured from the card's left or top.
  arrow: { side: 'top' | 'bottom' | 'left' | 'right'; offset: number };
}

// Lower bound wins when the range is empty, so a card taller than the window
// keeps its top edge in view.
function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(value, high));
}

const arrowSide = { bottom: 'top', top: 'bottom', right: 'left', left: 'right' } as const;

export function layOutTour(
  anchor: TourRect,
  placement: TourPlacement,
  cardHeight: number,
  windowSize: { width: number; height: number },
): TourLayout {
  const spotlight = {
    left: anchor.left - spotlightPadding,
    top: anchor.top - spotlightPadding,
    width: anchor.width + 2 * spotlightPadding,
    height: anchor.height + 2 * spotlightPadding,
  };
  const centreX = spotlight.left + spotlight.width / 2;
  const centreY = spotlight.top + spotlight.height / 2;
  const acrossY = () => clamp(centreY - cardHeight / 2, windowMargin, windowSize.height - cardHeight - windowMargin);
  const acrossX = () =>
    clamp(centreX - tourCardWidth / 2, windowMargin, windowSize.width - tourCardWidth - windowMargin);

  // Only the coordinate across the placement is kept inside the window.
  let card: { left: number; top: number };
  switch (placement) {
    case 'right':
      card = { left: spotlight.left + spotlight.width + tourCardGap, top: acrossY() };
      break;
    case 'left':
      card = { left: spotlight.left - tourCardWidth - tourCardGap, top: acrossY() };
      break;
    case 'bottom':
      card = { left: acrossX(), top: spotlight.top + spotlight.height + tourCardGap };
      break;
    case 'top':
      card = { left: acrossX(), top: spotlight.top - cardHeight - tourCardGap };
      break;
  }

  const side = arrowSide[placement];
  const offset =
    side === 'top' || side === 'bottom'
      ? Math.max(arrowInset, Math.min(centreX - card.left, tourCardWidth - arrowInset))
      : Math.max(arrowInset, Math.min(centreY - card.top, cardHeight - arrowInset));
  return { spotlight, card, arrow: { side, offset } };
}
