import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useChatStore } from '../assistant/useChatStore';
import { setTransport } from './bridge';
import ProjectSidebar from './ProjectSidebar';
import {
  collectUnhandledRejections,
  deferred,
  installRecordingBridge,
  makeChapter,
  makeProject,
  type CommandHandler,
} from './testBridge';
import type { ProjectMeta } from './types';
import { useProjectStore } from './useProjectStore';

const initialProjectState = useProjectStore.getState();
const initialChatState = useChatStore.getState();

beforeEach(() => {
  useProjectStore.setState(initialProjectState, true);
  useChatStore.setState(initialChatState, true);
  sessionStorage.clear();
});

afterEach(() => {
  cleanup();
  setTransport(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const newer = makeProject('newer', [makeChapter('n2', 1, { title: 'Second' }), makeChapter('n1', 0, { title: 'First' })], {
  title: 'Night Train',
});
const older = makeProject('older', [makeChapter('o1', 0, { title: 'Opening' })], { title: 'The Salt Road' });

function nativeSide(projects: ProjectMeta[], extra: Record<string, CommandHandler> = {}) {
  return installRecordingBridge({
    list_projects: () => projects,
    open_project: ({ projectId }) => structuredClone(projects.find((project) => project.id === projectId)),
    load_style_profile: () => null,
    load_preferences: () => null,
    load_chat_memory: () => null,
    ...extra,
  });
}

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const switcher = () => screen.getByRole('button', { name: /Night Train|The Salt Road|No Project/ });
const dialogShown = () => screen.queryByRole('heading', { name: 'New Project' }) !== null;
const rowTitles = () =>
  Array.from(document.querySelectorAll('[data-chapter-id]')).map((row) => row.querySelector('span.truncate')!.textContent);

describe('start-up', () => {
  it('lists the projects once and opens the first with its lowest chapter active', async () => {
    const bridge = nativeSide([newer, older]);
    const { rerender } = render(<ProjectSidebar />);
    rerender(<ProjectSidebar />);
    await settle();

    expect(bridge.commands().filter((cmd) => cmd === 'list_projects')).toHaveLength(1);
    expect(bridge.callsOf('open_project')).toEqual([{ projectId: 'newer' }]);
    expect(switcher().textContent).toBe('Night Train');
    expect(rowTitles()).toEqual(['First', 'Second']);
    expect(useProjectStore.getState().activeChapterId).toBe('n1');
  });

  it.each<[string, CommandHandler]>([
    ['there are no projects', () => []],
    ['the list cannot be read', () => { throw 'Permission denied (os error 13)'; }],
  ])('offers the New Project dialog 300 ms after the start when %s', async (_, listProjects) => {
    const rejections = collectUnhandledRejections();
    try {
      vi.useFakeTimers();
      nativeSide([], { list_projects: listProjects });
      render(<ProjectSidebar />);
      // The list answers at once; the dialog waits for that answer.
      await act(() => vi.advanceTimersByTimeAsync(0));
      await act(() => vi.advanceTimersByTimeAsync(299));
      expect(dialogShown()).toBe(false);
      expect(switcher().textContent).toBe('No Project');
      expect(screen.queryByText(/total words/)).toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(dialogShown()).toBe(true);

      // Once dismissed it comes back only when asked for.
      fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
      await act(() => vi.advanceTimersByTimeAsync(5000));
      expect(dialogShown()).toBe(false);
      fireEvent.click(switcher());
      fireEvent.click(screen.getByRole('menuitem', { name: '+ New Project' }));
      expect(dialogShown()).toBe(true);
    } finally {
      rejections.restore();
    }
  });

  // The first start of the window can take longer than that to list the projects.
  it('does not offer the dialog over projects whose list comes late, and offers it late when there are none', async () => {
    vi.useFakeTimers();
    for (const [projects, offered] of [[[older], false], [[], true]] as const) {
      const list = deferred<ProjectMeta[]>();
      nativeSide([...projects], { list_projects: () => list.promise });
      const { unmount } = render(<ProjectSidebar />);
      await act(() => vi.advanceTimersByTimeAsync(2000));
      expect(dialogShown()).toBe(false);
      list.resolve([...projects]);
      await act(() => vi.advanceTimersByTimeAsync(0));
      await act(() => vi.advanceTimersByTimeAsync(299));
      expect(dialogShown()).toBe(false);
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(dialogShown()).toBe(offered);
      expect(switcher().textContent).toBe(offered ? 'No Project' : 'The Salt Road');
      unmount();
      useProjectStore.setState(initialProjectState, true);
    }
  });

  it('does not offer the dialog when a project opens in time', async () => {
    vi.useFakeTimers();
    nativeSide([older]);
    render(<ProjectSidebar />);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(dialogShown()).toBe(false);
    expect(switcher().textContent).toBe('The Salt Road');
  });
});

// The page loaded again in the same window, after its web process ended,
// finds the place the page before it kept in the session storage.
describe('the page loaded again', () => {
  const keptPlace = () => JSON.parse(sessionStorage.getItem('penmar-open-chapter') ?? 'null');

  it.each<[string, string, string, string]>([
    ['the kept project, not the newest', '{"projectId":"older","chapterId":"o1"}', 'older', 'o1'],
    ['the kept chapter, not the first', '{"projectId":"newer","chapterId":"n2"}', 'newer', 'n2'],
    ['the newest project when the kept one is gone', '{"projectId":"gone","chapterId":"o1"}', 'newer', 'n1'],
    ["the project's first chapter when the kept one is gone", '{"projectId":"older","chapterId":"gone"}', 'older', 'o1'],
    ['the newest project when what is kept is not a place', '{"projectId":"older"}', 'newer', 'n1'],
  ])('opens %s', async (_name, kept, project, chapter) => {
    sessionStorage.setItem('penmar-open-chapter', kept);
    const bridge = nativeSide([newer, older]);
    render(<ProjectSidebar />);
    await settle();
    expect(bridge.callsOf('open_project')).toEqual([{ projectId: project }]);
    expect(useProjectStore.getState().activeChapterId).toBe(chapter);
  });

  it('is kept each time the writer opens another chapter or project', async () => {
    nativeSide([newer, older]);
    render(<ProjectSidebar />);
    await settle();
    expect(keptPlace()).toEqual({ projectId: 'newer', chapterId: 'n1' });
    fireEvent.click(screen.getByText('Second'));
    expect(keptPlace()).toEqual({ projectId: 'newer', chapterId: 'n2' });
    fireEvent.click(switcher());
    fireEvent.click(screen.getByRole('menuitem', { name: 'The Salt Road' }));
    await settle();
    expect(keptPlace()).toEqual({ projectId: 'older', chapterId: 'o1' });
  });

  it('goes on when the storage refuses to keep it', async () => {
    const warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    nativeSide([newer]);
    render(<ProjectSidebar />);
    await settle();
    fireEvent.click(screen.getByText('Second'));
    expect(useProjectStore.getState().activeChapterId).toBe('n2');
    expect(warnings).toHaveBeenCalledTimes(2);
  });
});

describe('the project switcher', () => {
  it('lists the projects and opens the chosen one', async () => {
    const bridge = nativeSide([newer, older]);
    render(<ProjectSidebar />);
    await settle();

    fireEvent.click(switcher());
    const entries = screen.getAllByRole('menuitem').map((entry) => entry.textContent);
    expect(entries).toEqual(['Night Train', 'The Salt Road', '+ New Project']);
    fireEvent.click(screen.getByRole('menuitem', { name: 'The Salt Road' }));
    expect(screen.queryByRole('menuitem')).toBeNull();
    await settle();
    expect(bridge.callsOf('open_project')).toEqual([{ projectId: 'newer' }, { projectId: 'older' }]);
    expect(rowTitles()).toEqual(['Opening']);
  });

  it('reopens the open project and activates its first chapter', async () => {
    const bridge = nativeSide([newer]);
    render(<ProjectSidebar />);
    await settle();
    act(() => useProjectStore.getState().setActiveChapter('n2'));

    fireEvent.click(switcher());
    fireEvent.click(screen.getByRole('menuitem', { name: 'Night Train' }));
    await settle();
    expect(bridge.callsOf('open_project')).toHaveLength(2);
    expect(useProjectStore.getState().activeChapterId).toBe('n1');
  });
});

describe('creating a chapter inline', () => {
  async function startAdding(extra: Record<string, CommandHandler> = {}) {
    const bridge = nativeSide([older], {
      create_chapter: ({ title }) => makeChapter('new', 1, { title: String(title) }),
      ...extra,
    });
    render(<ProjectSidebar />);
    await settle();
    fireEvent.click(screen.getByTitle('New chapter'));
    const field = screen.getByPlaceholderText('Chapter title…') as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    return { bridge, field };
  }

  it.each<[string, string, (field: HTMLInputElement) => void, string[]]>([
    ['Enter with a padded title', '  Interlude  ', (field) => fireEvent.keyDown(field, { key: 'Enter' }), ['Interlude']],
    ['a blur', 'Interlude', (field) => fireEvent.blur(field), ['Interlude']],
    [
      'Enter followed by a blur',
      'Interlude',
      (field) => {
        fireEvent.keyDown(field, { key: 'Enter' });
        fireEvent.blur(field);
      },
      ['Interlude'],
    ],
    ['Enter with a blank title', '   ', (field) => fireEvent.keyDown(field, { key: 'Enter' }), []],
    ['Escape', 'Interlude', (field) => fireEvent.keyDown(field, { key: 'Escape' }), []],
  ])('%s', async (_, typed, finish, sent) => {
    const { bridge, field } = await startAdding();
    fireEvent.change(field, { target: { value: typed } });
    finish(field);
    await settle();

    expect(bridge.callsOf('create_chapter')).toEqual(sent.map((title) => ({ projectId: 'older', title })));
    expect(screen.queryByPlaceholderText('Chapter title…')).toBeNull();
    expect(rowTitles()).toEqual(['Opening', ...sent]);
    if (sent.length > 0) expect(useProjectStore.getState().activeChapterId).toBe('new');
  });

  it('keeps the field and its text while the create runs and when it fails', async () => {
    const rejections = collectUnhandledRejections();
    try {
      const held = deferred();
      const { field } = await startAdding({ create_chapter: () => held.promise });
      fireEvent.change(field, { target: { value: 'Interlude' } });
      fireEvent.keyDown(field, { key: 'Enter' });
      await settle();
      expect(field.isConnected).toBe(true);

      held.reject('No space left on device (os error 28)');
      await settle();
      expect((screen.getByPlaceholderText('Chapter title…') as HTMLInputElement).value).toBe('Interlude');
      expect(rejections.reasons).toEqual(['No space left on device (os error 28)']);
    } finally {
      rejections.restore();
    }
  });

  it('fails with "No active project" and keeps the field when no project is open', async () => {
    const rejections = collectUnhandledRejections();
    try {
      const bridge = nativeSide([]);
      render(<ProjectSidebar />);
      await settle();
      fireEvent.click(screen.getByTitle('New chapter'));
      const field = screen.getByPlaceholderText('Chapter title…');
      fireEvent.change(field, { target: { value: 'Interlude' } });
      fireEvent.keyDown(field, { key: 'Enter' });
      await settle();
      expect(bridge.callsOf('create_chapter')).toEqual([]);
      expect(screen.getByPlaceholderText('Chapter title…')).toBeTruthy();
      expect(rejections.reasons.map((reason) => (reason as Error).message)).toEqual(['No active project']);
    } finally {
      rejections.restore();
    }
  });
});

describe('the footer', () => {
  it.each<[string, string | null, unknown[], string[], Record<string, string>]>([
    ['no profile and no memory', null, [], [], {}],
    ['a voice profile', '{"word_count_at_analysis":4200}', [], ['✦ Voice learned'], { '✦ Voice learned': 'Voice fingerprinted at 4,200 words' }],
    ['one memory entry', null, [{}], ['1 mem'], { '1 mem': '1 story decision in memory' }],
    [
      'both, with two entries',
      '{"word_count_at_analysis":900}',
      [{}, {}],
      ['✦ Voice learned', '2 mem'],
      { '✦ Voice learned': 'Voice fingerprinted at 900 words', '2 mem': '2 story decisions in memory' },
    ],
  ])('with %s', async (_, profile, memory, marks, titles) => {
    const counted = makeProject('p', [makeChapter('a', 0, { word_count: 1000 }), makeChapter('b', 1, { word_count: 234 })]);
    nativeSide([counted], {
      load_style_profile: () => profile,
      load_chat_memory: () => JSON.stringify(memory),
    });
    render(<ProjectSidebar />);
    await settle();

    expect(screen.getByText('1,234 total words')).toBeTruthy();
    const shown = Array.from(document.querySelectorAll('[title]'))
      .filter((element) => /Voice|mem/.test(element.textContent ?? ''))
      .map((element) => element.textContent!);
    expect(shown).toEqual(marks);
    for (const [mark, title] of Object.entries(titles)) expect(screen.getByText(mark).getAttribute('title')).toBe(title);
  });
});
