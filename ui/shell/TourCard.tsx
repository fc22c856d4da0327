import { useLayoutEffect, useRef, useState, type CSSProperties } from 'react';

import {
  arrowSize,
  assumedCardHeight,
  layOutTour,
  tourCardWidth,
  type TourPlacement,
  type TourRect,
} from './tourPlacement';

export interface TourStep {
  target: string;
  placement: TourPlacement;
  title: string;
  body: string;
}

export interface TourCardProps {
  rect: TourRect;
  placement: TourPlacement;
  step: TourStep;
  index: number;
  count: number;
  onNext: () => void;
  onPrev: () => void;
  onSkip: () => void;
}

const cardColour = '#292524';
const ease = '250ms ease';

function arrowStyle(side: 'top' | 'bottom' | 'left' | 'right', offset: number): CSSProperties {
  const transparent = `${arrowSize}px solid transparent`;
  const solid = `${arrowSize}px solid ${cardColour}`;
  // The arrow stands out from the card's outer edge, beyond its 1 px border.
  const out = -arrowSize - 1;
  const base: CSSProperties = { position: 'absolute', width: 0, height: 0, pointerEvents: 'none' };
  switch (side) {
    case 'top':
      return { ...base, top: out, left: offset - arrowSize, borderLeft: transparent, borderRight: transparent, borderBottom: solid };
    case 'bottom':
      return { ...base, bottom: out, left: offset - arrowSize, borderLeft: transparent, borderRight: transparent, borderTop: solid };
    case 'left':
      return { ...base, left: out, top: offset - arrowSize, borderTop: transparent, borderBottom: transparent, borderRight: solid };
    case 'right':
      return { ...base, right: out, top: offset - arrowSize, borderTop: transparent, borderBottom: transparent, borderLeft: solid };
  }
}

// Darkens the window around one anchor, rings it, and shows the step's card
// beside it. The dimming and the ring let every click through, so the
// application stays usable underneath. The card is dark in both themes, so
// what is drawn on it takes the dark theme's colours.
export default function TourCard({ rect, placement, step, index, count, onNext, onPrev, onSkip }: TourCardProps) {
  const cardRef = useRef<HTMLDivElement>(null);
  const [cardHeight, setCardHeight] = useState(assumedCardHeight);

  // The card's real height is known only once it is drawn; every drawing
  // measures it again, since a step's text changes it.
  useLayoutEffect(() => {
    const height = cardRef.current?.getBoundingClientRect().height;
    if (height !== undefined && height !== cardHeight) setCardHeight(height);
  });

  const layout = layOutTour(rect, placement, cardHeight, { width: window.innerWidth, height: window.innerHeight });
  const spot: CSSProperties = {
    position: 'fixed',
    ...layout.spotlight,
    borderRadius: 10,
    zIndex: 9998,
    pointerEvents: 'none',
    transition: `left ${ease}, top ${ease}, width ${ease}, height ${ease}`,
  };
  const isLast = index === count - 1;

  return (
    <>
      <div data-testid="tour-dimming" style={{ ...spot, boxShadow: '0 0 0 9999px rgba(0,0,0,0.68)' }} />
      <div data-testid="tour-ring" style={{ ...spot, outline: '2px solid rgba(245,158,11,0.5)' }} />
      <div
        ref={cardRef}
        role="dialog"
        aria-label={step.title}
        data-surface="dark"
        className="flex flex-col gap-3 rounded-xl border border-stone-700 p-4 shadow-2xl"
        style={{
          position: 'fixed',
          left: layout.card.left,
          top: layout.card.top,
          width: tourCardWidth,
          zIndex: 9999,
          background: cardColour,
          transition: `left ${ease}, top ${ease}`,
        }}
      >
        <div data-testid="tour-arrow" style={arrowStyle(layout.arrow.side, layout.arrow.offset)} />
        <div className="flex items-center gap-1">
          {Array.from({ length: count }, (_, dot) => (
            <span
              key={dot}
              data-testid="tour-dot"
              className={`h-1.5 rounded-full ${
                dot === index ? 'w-4 bg-amber-400' : dot < index ? 'w-1.5 bg-stone-600' : 'w-1.5 bg-stone-800'
              }`}
            />
          ))}
          <span className="ml-auto text-[9px] text-stone-600 tabular-nums">{`${index + 1}/${count}`}</span>
        </div>
        <div>
          <p className="mb-1 text-sm font-semibold text-stone-100">{step.title}</p>
          <p className="text-xs leading-relaxed text-stone-400">{step.body}</p>
        </div>
        <div className="mt-1 flex items-center justify-between">
          <button
            type="button"
            onClick={onSkip}
            className="text-[10px] text-stone-600 transition-[color,background-color,border-color] duration-150 ease-[ease] hover:text-stone-400"
          >
            Skip
          </button>
          <div className="flex items-center gap-1.5">
            {index > 0 && (
              <button
                type="button"
                onClick={onPrev}
                className="rounded-lg border border-stone-700 px-2 py-1 text-[11px] text-stone-400"
              >
                ←
              </button>
            )}
            <button
              type="button"
              onClick={onNext}
              className="rounded-lg bg-amber-500 px-3 py-1 text-[11px] font-semibold text-[#1c1917] transition-[color,background-color,border-color] duration-150 ease-[ease] hover:bg-amber-400"
            >
              {isLast ? 'Done' : 'Next →'}
            </button>
          </div>
        </div>
      </div>
    </>
  );
}
