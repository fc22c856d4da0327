import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The frame is tested with stand-ins for what it mounts, so these tests see
// only what the frame decides: which overlay is mounted, with what props,
// and in what order. Each stand-in shows its name and a close button.
const mounts = vi.hoisted(() => new Map<string, number>());
vi.mock('../tools/GlobalReplace', () => ({ default: overlay('GlobalReplace') }));
vi.mock('../tools/GlobalChangeDialog', () => ({ default: overlay('GlobalChangeDialog') }));
vi.mock('../tools/ExportDialog', () => ({ default: overlay('ExportDialog') }));
vi.mock('../tools/AdaptationDialog', () => ({ default: overlay('AdaptationDialog') }));
vi.mock('../world/WorldBoard', () => ({ default: overlay('WorldBoard') }));
vi.mock('./SignInModal', () => ({ default: overlay('SignInModal') }));
vi.mock('./AccountMenu', () => ({ default: () => null }));
vi.mock('./CorkBoard', () => ({ default: overlay('CorkBoard') }));
vi.mock('../editor/SprintMode', () => ({
  default: ({ startWords, onExit }: { startWords: number; onExit: () => void }) => (
    <div data-overlay="SprintMode" data-start-words={startWords}>
      <button onClick={onExit}>exit sprint</button>
    </div>
  ),
}));
vi.mock('../editor/ChapterEditor', () => ({
  default: ({ sprintMode }: { sprintMode: boolean }) => <div data-testid="editor" data-sprint={String(sprintMode)} />,
}));
vi.mock('./ProjectSidebar', () => ({ default: countedMount('ProjectSidebar') }));
vi.mock('../assistant/RightSidebar', () => ({ default: countedMount('RightSidebar') }));

function overlay(name: string) {
  return function Overlay({ onClose }: { onClose: () => void }) {
    return (
      <div data-overlay={name}>
        <button onClick={onClose}>{`close ${name}`}</button>
      </div>
    );
  };
}

function countedMount(name: string) {
  return function Counted() {
    useEffect(() => {
      mounts.set(name, (mounts.get(name) ?? 0) + 1);
    }, []);
    return <div data-testid={name} />;
  };
}

import App from './App';
import { setTransport } from './bridge';
import { makeChapter, makeProject } from './testBridge';
import { useAccountStore } from './useAccountStore';
import { useProjectStore } from './useProjectStore';
import { useThemeStore } from './useThemeStore';

const initialProjectState = useProjectStore.getState();
const initialAccountState = useAccountStore.getState();

beforeEach(() => {
  useProjectStore.setState(initialProjectState, true);
  useAccountStore.setState(initialAccountState, true);
  // The account store's start reaches for the shell, which these tests leave out.
  useAccountStore.setState({ init: async () => {} });
  useThemeStore.setState({ theme: 'dark' });
  localStorage.clear();
  mounts.clear();
});

afterEach(() => {
  cleanup();
  setTransport(null);
});

const overlays = () =>
  Array.from(document.querySelectorAll('[data-overlay]')).map((element) => element.getAttribute('data-overlay'));
const button = (title: string) => screen.getByTitle(title) as HTMLButtonElement;
const header = () => document.querySelector('header')!;

function openProject(wordCounts: number[], active = 0) {
  const chapters = wordCounts.map((count, index) => makeChapter(`c${index}`, index, { word_count: count }));
  act(() => useProjectStore.setState({ activeProject: makeProject('p1', chapters), activeChapterId: `c${active}` }));
}

function press(key: string, modifiers: { ctrlKey?: boolean; shiftKey?: boolean; altKey?: boolean } = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...modifiers });
  act(() => {
    window.dispatchEvent(event);
  });
  return event;
}

describe('the header without an open project', () => {
  it.each<[string, boolean]>([
    ['Find & Replace (Ctrl+Shift+H)', false],
    ['AI Global Change — change a detail across the entire novel (Ctrl+Shift+G)', true],
    ['Export (PDF, DOCX, EPUB)', true],
    ['Adaptation Agents (Screenplay, Webtoon, Blurb)', true],
    ['Cork Board', false],
    ['World Board', true],
    ['Sprint Mode (F11)', false],
    ['Switch to light mode', false],
  ])('"%s" disabled: %s', (title, disabled) => {
    render(<App />);
    expect(button(title).disabled).toBe(disabled);
  });

  it('shows no word counts', () => {
    render(<App />);
    expect(header().textContent).toBe('Penmar Studio');
  });

  it('carries the tour anchors', () => {
    render(<App />);
    const ids = ['tut-sidebar', 'tut-export', 'tut-adapt', 'tut-corkboard', 'tut-worldboard', 'tut-sprint', 'tut-music', 'tut-account'];
    expect(ids.filter((id) => !document.getElementById(id))).toEqual([]);
  });
});

describe('the header with an open project', () => {
  it.each<[number[], number, string[]]>([
    [[1], 0, ['1 words', '1 total']],
    [[12000, 345], 1, ['345 words', '12,345 total']],
    [[0, 0], 0, ['0 words', '0 total']],
  ])('counts %j with chapter %i active', (counts, active, expected) => {
    render(<App />);
    openProject(counts, active);
    const shown = Array.from(header().querySelectorAll('span.tabular-nums')).map((element) => element.textContent);
    expect(shown).toEqual(expected);
  });

  it('follows the word count the editor sets in the store', () => {
    render(<App />);
    openProject([10, 20]);
    act(() => useProjectStore.getState().updateChapterWordCount('c0', 1500));
    expect(header().textContent).toContain('1,500 words');
    expect(header().textContent).toContain('1,520 total');
  });

  it('enables the project tools', () => {
    render(<App />);
    openProject([5]);
    expect(button('Export (PDF, DOCX, EPUB)').disabled).toBe(false);
    expect(button('World Board').disabled).toBe(false);
  });
});

describe('keyboard shortcuts', () => {
  it.each<[string, string, { ctrlKey?: boolean; shiftKey?: boolean; altKey?: boolean }, string[], boolean]>([
    ['Ctrl+Shift+H opens Find & Replace', 'H', { ctrlKey: true, shiftKey: true }, ['GlobalReplace'], true],
    ['Ctrl+Shift+G opens AI Global Change without a project', 'G', { ctrlKey: true, shiftKey: true }, ['GlobalChangeDialog'], true],
    ['Alt does not stop Ctrl+Shift+H', 'H', { ctrlKey: true, shiftKey: true, altKey: true }, ['GlobalReplace'], true],
    ['a small "h" does nothing', 'h', { ctrlKey: true, shiftKey: true }, [], false],
    ['Ctrl+H without Shift does nothing', 'H', { ctrlKey: true }, [], false],
    ['F11 starts a sprint', 'F11', {}, ['SprintMode'], true],
    ['F11 with modifiers starts a sprint', 'F11', { ctrlKey: true, shiftKey: true }, ['SprintMode'], true],
    ['Escape does nothing', 'Escape', {}, [], false],
  ])('%s', (_, key, modifiers, expected, prevented) => {
    render(<App />);
    const event = press(key, modifiers);
    expect(overlays()).toEqual(expected);
    expect(event.defaultPrevented).toBe(prevented);
  });

  it.each<[string, string]>([
    ['H', 'GlobalReplace'],
    ['G', 'GlobalChangeDialog'],
  ])('Ctrl+Shift+%s pressed twice opens and closes %s', (key) => {
    render(<App />);
    press(key, { ctrlKey: true, shiftKey: true });
    press(key, { ctrlKey: true, shiftKey: true });
    expect(overlays()).toEqual([]);
  });

  it('stops listening when the frame unmounts', () => {
    const { unmount } = render(<App />);
    unmount();
    expect(press('F11').defaultPrevented).toBe(false);
  });
});

describe('sprint mode', () => {
  it.each<[string, () => void]>([
    ['the Sprint button', () => fireEvent.click(button('Sprint Mode (F11)'))],
    ['F11', () => press('F11')],
  ])('%s takes the start count from the store at that moment', (_, start) => {
    render(<App />);
    openProject([100, 250], 1);
    // A change the frame has not rendered yet still counts.
    useProjectStore.getState().updateChapterWordCount('c1', 260);
    act(start);
    expect(document.querySelector('[data-overlay="SprintMode"]')?.getAttribute('data-start-words')).toBe('260');
  });

  it('starts from 0 without an active chapter, and F11 again ends it', () => {
    render(<App />);
    press('F11');
    expect(document.querySelector('[data-overlay="SprintMode"]')?.getAttribute('data-start-words')).toBe('0');
    press('F11');
    expect(overlays()).toEqual([]);
  });

  it('hides the header and the sidebars without unmounting them, and brings the cork board back', () => {
    render(<App />);
    fireEvent.click(button('Cork Board'));
    expect(overlays()).toEqual(['CorkBoard']);

    press('F11');
    expect(header().classList.contains('hidden')).toBe(true);
    expect(document.getElementById('tut-sidebar')!.classList.contains('hidden')).toBe(true);
    expect(screen.getByTestId('RightSidebar').parentElement!.classList.contains('hidden')).toBe(true);
    expect(screen.getByTestId('editor').getAttribute('data-sprint')).toBe('true');
    expect(overlays()).toEqual(['SprintMode']);

    fireEvent.click(screen.getByText('exit sprint'));
    expect(header().classList.contains('hidden')).toBe(false);
    expect(screen.getByTestId('editor').getAttribute('data-sprint')).toBe('false');
    expect(overlays()).toEqual(['CorkBoard']);
    expect(Object.fromEntries(mounts)).toEqual({ ProjectSidebar: 1, RightSidebar: 1 });
  });
});

describe('boards and dialogs', () => {
  it.each<[string, string]>([
    ['Find & Replace (Ctrl+Shift+H)', 'GlobalReplace'],
    ['AI Global Change — change a detail across the entire novel (Ctrl+Shift+G)', 'GlobalChangeDialog'],
    ['Export (PDF, DOCX, EPUB)', 'ExportDialog'],
    ['Adaptation Agents (Screenplay, Webtoon, Blurb)', 'AdaptationDialog'],
    ['World Board', 'WorldBoard'],
    ['Cork Board', 'CorkBoard'],
  ])('"%s" mounts %s, and its onClose unmounts it', (title, name) => {
    render(<App />);
    openProject([1]);
    fireEvent.click(button(title));
    expect(overlays()).toEqual([name]);
    fireEvent.click(screen.getByText(`close ${name}`));
    expect(overlays()).toEqual([]);
  });

  it.each<[string, string]>([
    ['Cork Board', 'CorkBoard'],
    ['World Board', 'WorldBoard'],
  ])('"%s" toggles and is highlighted while open', (title, name) => {
    render(<App />);
    openProject([1]);
    const stroke = () => button(title).querySelector('svg')!.getAttribute('stroke');
    expect(stroke()).toBe('currentColor');
    fireEvent.click(button(title));
    expect(stroke()).toBe('#f59e0b');
    fireEvent.click(button(title));
    expect(overlays()).not.toContain(name);
    expect(stroke()).toBe('currentColor');
  });

  it('mounts open dialogs in their fixed order, whatever order they were opened in', () => {
    render(<App />);
    openProject([1]);
    fireEvent.click(button('World Board'));
    fireEvent.click(button('Export (PDF, DOCX, EPUB)'));
    press('H', { ctrlKey: true, shiftKey: true });
    expect(overlays()).toEqual(['GlobalReplace', 'ExportDialog', 'WorldBoard']);
  });

  it('shows the sign-in dialog while the account store asks for it, closing through the store', () => {
    render(<App />);
    act(() => useAccountStore.getState().openAuthModal());
    expect(overlays()).toEqual(['SignInModal']);
    fireEvent.click(screen.getByText('close SignInModal'));
    expect(useAccountStore.getState().isAuthModalOpen).toBe(false);
    expect(overlays()).toEqual([]);
  });

  it('starts the account store once, without waiting for it', () => {
    const init = vi.fn(() => new Promise<void>(() => {}));
    useAccountStore.setState({ init });
    const { rerender } = render(<App />);
    rerender(<App />);
    expect(init).toHaveBeenCalledTimes(1);
  });
});

describe('the theme button', () => {
  it('switches the theme and offers the other one', () => {
    render(<App />);
    fireEvent.click(screen.getByRole('button', { name: 'Switch to light mode' }));
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(localStorage.getItem('penmar-theme')).toBe('{"state":{"theme":"light"},"version":0}');
    fireEvent.click(screen.getByRole('button', { name: 'Switch to dark mode' }));
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });
});
