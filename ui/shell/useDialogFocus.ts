import { useEffect, useRef, useState, type RefObject } from 'react';

import { returnFocusTo } from '../editor/openChapterSync';
import { useTourStore } from './useTourStore';

// Keeps the keyboard inside a dialog drawn over a dimmed window, as a writer
// who works by keyboard expects: Tab and Shift+Tab go round the dialog's own
// controls, focus that something behind the dialog takes is brought back,
// and when the dialog closes the focus returns to where it was before it
// opened (see removeTrap). Each dialog keeps its own Escape handling.
//
// Several dialogs can be open at once; the one drawn on top holds the
// keyboard. They all lie on one stacking level, where the later in the page
// lies on top. While the guided tour shows, it lies over every dialog and
// the keyboard is left to it.

interface Trap {
  container: HTMLElement;
  // The last element inside the dialog that had the focus.
  lastFocused: HTMLElement | null;
}

const traps = new Set<Trap>();
// Where the focus was before the first of the open dialogs opened.
let focusBeforeDialogs: Element | null = null;

const focusableSelector = [
  'a[href]',
  'button',
  'input',
  'select',
  'textarea',
  'iframe',
  'audio[controls]',
  'video[controls]',
  'summary',
  '[contenteditable]:not([contenteditable="false"])',
  '[tabindex]',
].join(',');

function isShown(element: HTMLElement): boolean {
  return element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
}

// A group of radio buttons is one stop: its checked button, or its first.
function isRadioStop(element: HTMLElement, all: HTMLElement[]): boolean {
  if (!(element instanceof HTMLInputElement) || element.type !== 'radio' || element.name === '') return true;
  const group = all.filter(
    (other) => other instanceof HTMLInputElement && other.type === 'radio' && other.name === element.name,
  ) as HTMLInputElement[];
  const checked = group.find((radio) => radio.checked);
  return checked ? checked === element : group[0] === element;
}

// The controls Tab stops at, in the page's order.
function tabStops(container: HTMLElement): HTMLElement[] {
  const candidates = [...container.querySelectorAll<HTMLElement>(focusableSelector)].filter(
    (element) =>
      element.tabIndex >= 0 &&
      !element.matches(':disabled') &&
      !(element instanceof HTMLInputElement && element.type === 'hidden') &&
      element.closest('[inert]') === null &&
      isShown(element),
  );
  return candidates.filter((element) => isRadioStop(element, candidates));
}

function follows(element: Node, reference: Node): boolean {
  return (reference.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
}

function precedes(element: Node, reference: Node): boolean {
  return (reference.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_PRECEDING) !== 0;
}

function topTrap(): Trap | null {
  let top: Trap | null = null;
  for (const trap of traps) {
    if (top === null || follows(trap.container, top.container)) top = trap;
  }
  return top;
}

function focusWithin(trap: Trap): void {
  const target =
    trap.lastFocused?.isConnected && trap.container.contains(trap.lastFocused)
      ? trap.lastFocused
      : tabStops(trap.container)[0];
  target?.focus({ preventScroll: true });
}

// Tab goes to the next control of the dialog after the focus, Shift+Tab to
// the one before it, and each wraps round at the end. The focus may also lie
// outside the dialog or on no control at all (after a click on the
// backdrop); the dialog's first or last control then takes it.
function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
  const trap = topTrap();
  if (trap === null) return;
  event.preventDefault();
  const stops = tabStops(trap.container);
  if (stops.length === 0) return;
  const focused = document.activeElement ?? document.body;
  const next = event.shiftKey
    ? (stops.findLast((stop) => precedes(stop, focused)) ?? stops[stops.length - 1])
    : (stops.find((stop) => follows(stop, focused)) ?? stops[0]);
  next.focus();
}

function onFocusIn(event: FocusEvent): void {
  const trap = topTrap();
  if (trap === null || !(event.target instanceof HTMLElement)) return;
  if (trap.container.contains(event.target)) trap.lastFocused = event.target;
  else focusWithin(trap);
}

function addTrap(trap: Trap, focusedBefore: Element | null): void {
  if (traps.size === 0) {
    focusBeforeDialogs = focusedBefore;
    window.addEventListener('keydown', onKeyDown, true);
    document.addEventListener('focusin', onFocusIn, true);
  }
  traps.add(trap);
  const top = topTrap();
  if (top !== null && !top.container.contains(document.activeElement)) focusWithin(top);
}

// A dialog that closes takes its focused control with it. The focus goes to
// the dialog that is now on top, or, when none is left, back where it was
// before the first of them opened; unless something else has taken it
// meanwhile.
function removeTrap(trap: Trap): void {
  traps.delete(trap);
  const focusLost = document.activeElement === null || document.activeElement === document.body;
  const top = topTrap();
  if (top !== null) {
    if (focusLost) focusWithin(top);
    return;
  }
  window.removeEventListener('keydown', onKeyDown, true);
  document.removeEventListener('focusin', onFocusIn, true);
  const returnTo = focusBeforeDialogs;
  focusBeforeDialogs = null;
  if (focusLost && returnTo instanceof HTMLElement && returnTo.isConnected) returnFocusTo(returnTo);
}

// Returns the ref for the dialog's outermost element, the dimmed layer over
// the window.
export function useDialogFocus<T extends HTMLElement>(): RefObject<T | null> {
  const container = useRef<T>(null);
  // Read while the dialog is first drawn, before a field of it takes the
  // focus.
  const [focusedBefore] = useState(() => document.activeElement);
  const tourShowing = useTourStore((state) => state.showing);

  useEffect(() => {
    const element = container.current;
    if (element === null || tourShowing) return;
    const focused = document.activeElement;
    const trap: Trap = {
      container: element,
      lastFocused: focused instanceof HTMLElement && element.contains(focused) ? focused : null,
    };
    addTrap(trap, focusedBefore);
    return () => removeTrap(trap);
  }, [tourShowing, focusedBefore]);

  return container;
}
