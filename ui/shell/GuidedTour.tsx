import { useCallback, useEffect, useState } from 'react';

import TourCard, { type TourStep } from './TourCard';
import type { TourRect } from './tourPlacement';
import { useTourStore } from './useTourStore';

export const tutorialDoneKey = 'penmar-tutorial-done';
export const tourStartDelayMs = 600;

export const tourSteps: TourStep[] = [
  {
    target: '#tut-sidebar',
    placement: 'right',
    title: 'Projects & Chapters',
    body: 'All your writing lives here. Create a project, add chapters, drag to reorder. Word counts update as you type.',
  },
  {
    target: '#tut-worldboard',
    placement: 'bottom',
    title: 'World Board',
    body: 'Extracts every character, location, and event from your manuscript into a live knowledge graph. Hit ↺ Re-index to build it.',
  },
  {
    target: '#tut-corkboard',
    placement: 'bottom',
    title: 'Cork Board',
    body: 'Visual card-based planner. Drag chapters around to restructure your story before you write it.',
  },
  {
    target: '#tut-sprint',
    placement: 'bottom',
    title: 'Sprint Mode',
    body: 'Press F11 or click here for a fullscreen, distraction-free session with a live word count goal.',
  },
  {
    target: '#tut-music',
    placement: 'bottom',
    title: 'Ambient Music',
    body: 'Play local audio files or paste a YouTube link. Keep music going while the app is open.',
  },
  {
    target: '#tut-export',
    placement: 'bottom',
    title: 'Export',
    body: 'One click to export your whole manuscript as PDF, DOCX, or EPUB — ready to send to publishers.',
  },
  {
    target: '#tut-adapt',
    placement: 'bottom',
    title: 'Adaptation Agents',
    body: 'Transform your story into a screenplay, Webtoon panel script, or platform blurbs (Wattpad, Royal Road, Amazon KDP) — all powered by AI.',
  },
  {
    target: '#tut-beta',
    placement: 'left',
    title: 'AI Beta Reader',
    body: 'Get an editorial report on your manuscript — flags dead-end plot threads, pacing issues, underdeveloped relationships, and consistency problems.',
  },
];

function measure(selector: string): TourRect | null {
  const anchor = document.querySelector(selector);
  if (!anchor) return null;
  const { left, top, width, height } = anchor.getBoundingClientRect();
  return { left, top, width, height };
}

// The first-run tour over eight places of the screen. Skipping or finishing
// it is remembered in local storage, and then it never starts again.
export default function GuidedTour() {
  const [index, setIndex] = useState(0);
  const [active, setActive] = useState(false);
  const [rect, setRect] = useState<TourRect | null>(null);

  useEffect(() => {
    if (localStorage.getItem(tutorialDoneKey)) return;
    const timer = setTimeout(() => setActive(true), tourStartDelayMs);
    return () => clearTimeout(timer);
  }, []);

  // The anchor is measured when a step shows and on every window resize,
  // not on scrolling or other changes of the layout.
  useEffect(() => {
    if (!active) return;
    const target = tourSteps[index].target;
    const remeasure = () => setRect(measure(target));
    remeasure();
    window.addEventListener('resize', remeasure);
    return () => window.removeEventListener('resize', remeasure);
  }, [active, index]);

  const showing = active && rect !== null;
  useEffect(() => {
    useTourStore.setState({ showing });
    return () => useTourStore.setState({ showing: false });
  }, [showing]);

  const finish = useCallback(() => {
    localStorage.setItem(tutorialDoneKey, '1');
    setActive(false);
  }, []);
  const next = useCallback(() => {
    if (index < tourSteps.length - 1) setIndex(index + 1);
    else finish();
  }, [index, finish]);
  const previous = useCallback(() => setIndex((current) => Math.max(0, current - 1)), []);

  if (!active || !rect) return null;
  const step = tourSteps[index];
  return (
    <TourCard
      rect={rect}
      placement={step.placement}
      step={step}
      index={index}
      count={tourSteps.length}
      onNext={next}
      onPrev={previous}
      onSkip={finish}
    />
  );
}
