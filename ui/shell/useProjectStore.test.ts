import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { useChatStore } from '../assistant/useChatStore';
import { setTransport } from './bridge';
import { deferred, installRecordingBridge, makeChapter, makeProject, type CommandHandler } from './testBridge';
import type { ChapterMeta, ProjectMeta } from './types';
import { useProjectStore } from './useProjectStore';

const initialProjectState = useProjectStore.getState();
const initialChatState = useChatStore.getState();

beforeEach(() => {
  useProjectStore.setState(initialProjectState, true);
  useChatStore.setState(initialChatState, true);
});

afterEach(() => setTransport(null));

const store = () => useProjectStore.getState();
const summary = (chapters: ChapterMeta[] | undefined) => chapters?.map(({ id, order }) => `${id}:${order}`);

// Opens a project through the store with the given per-project records.
async function openWith(project: ProjectMeta, records: Record<string, CommandHandler> = {}) {
  const bridge = installRecordingBridge({
    open_project: () => structuredClone(project),
    load_style_profile: () => null,
    load_preferences: () => null,
    load_chat_memory: () => null,
    ...records,
  });
  await store().openProject(project.id);
  return bridge;
}

describe('openProject', () => {
  it.each<[string, ChapterMeta[], string[], string | null]>([
    ['stored in order', [makeChapter('a', 0), makeChapter('b', 1)], ['a:0', 'b:1'], 'a'],
    ['stored out of order', [makeChapter('c', 2), makeChapter('a', 0), makeChapter('b', 1)], ['a:0', 'b:1', 'c:2'], 'a'],
    ['with equal orders', [makeChapter('x', 1), makeChapter('y', 0), makeChapter('z', 1)], ['y:0', 'x:1', 'z:1'], 'y'],
    ['without chapters', [], [], null],
  ])('sorts the chapters %s by order and activates the first', async (_, chapters, expected, active) => {
    await openWith(makeProject('p1', chapters));
    expect(summary(store().activeProject?.chapters)).toEqual(expected);
    expect(store().activeChapterId).toBe(active);
  });

  it.each<[string, CommandHandler, unknown]>([
    ['a stored record', () => '{"word_count_at_analysis":4200}', { word_count_at_analysis: 4200 }],
    ['no record', () => null, null],
    ['an empty record', () => '', null],
    ['a record that is not JSON', () => '{"word_count', null],
    ['a failing read', () => { throw 'Permission denied (os error 13)'; }, null],
  ])('opens with %s as the voice profile and preferences', async (_, handler, expected) => {
    await openWith(makeProject('p1', [makeChapter('a', 0)]), {
      load_style_profile: handler,
      load_preferences: handler,
    });
    expect(store().styleProfile).toEqual(expected);
    expect(store().preferences).toEqual(expected);
    expect(store().activeProject?.id).toBe('p1');
  });

  it('loads the chat memory of the opened project without touching the project list', async () => {
    useProjectStore.setState({ projects: [makeProject('listed', [])] });
    const bridge = await openWith(makeProject('p1', [makeChapter('a', 0)]), {
      load_chat_memory: () => '[{"decision":"Mara lives"}]',
    });
    await expect.poll(() => useChatStore.getState().memory).toEqual([{ decision: 'Mara lives' }]);
    expect(bridge.callsOf('load_chat_memory')).toEqual([{ projectId: 'p1' }]);
    expect(store().projects.map((project) => project.id)).toEqual(['listed']);
  });

  it('keeps the open project when opening another fails', async () => {
    await openWith(makeProject('p1', [makeChapter('a', 0), makeChapter('b', 1)]));
    store().setActiveChapter('b');
    const before = store();

    installRecordingBridge({ open_project: () => { throw 'No such file or directory (os error 2)'; } });
    await expect(store().openProject('p2')).rejects.toBe('No such file or directory (os error 2)');
    expect(store()).toBe(before);
  });

  it('reopening the open project makes its first chapter active again', async () => {
    const project = makeProject('p1', [makeChapter('a', 0), makeChapter('b', 1)]);
    await openWith(project);
    store().setActiveChapter('b');
    await openWith(project);
    expect(store().activeChapterId).toBe('a');
  });
});

describe('createProject', () => {
  it('puts the new project first, opens it and forgets the previous records', async () => {
    await openWith(makeProject('old', [makeChapter('o', 0)]), {
      load_style_profile: () => '{"word_count_at_analysis":10}',
      load_chat_memory: () => '[{"decision":"old"}]',
    });
    useProjectStore.setState({ projects: [makeProject('old', [])] });
    await expect.poll(() => useChatStore.getState().memory.length).toBe(1);

    const created = makeProject('new', [makeChapter('first', 0, { title: 'Chapter 1' })], { title: 'My Book' });
    const bridge = installRecordingBridge({ create_project: () => created, load_chat_memory: () => null });
    await expect(store().createProject('My Book', 'Novel')).resolves.toEqual(created);

    expect(bridge.callsOf('create_project')).toEqual([{ title: 'My Book', genre: 'Novel' }]);
    expect(store().projects.map((project) => project.id)).toEqual(['new', 'old']);
    expect(store().activeProject).toEqual(created);
    expect(store().activeChapterId).toBe('first');
    expect(store().styleProfile).toBeNull();
    await expect.poll(() => useChatStore.getState().memory).toEqual([]);
  });

  it('changes nothing when the command fails', async () => {
    const before = store();
    installRecordingBridge({ create_project: () => { throw 'No space left on device (os error 28)'; } });
    await expect(store().createProject('My Book', 'Novel')).rejects.toBe('No space left on device (os error 28)');
    expect(store()).toBe(before);
  });
});

describe('chapter actions with no project open', () => {
  it('createChapter fails with "No active project" and sends nothing', async () => {
    const bridge = installRecordingBridge();
    await expect(store().createChapter('Prologue')).rejects.toThrow('No active project');
    expect(bridge.calls).toEqual([]);
  });

  it.each<[string, () => Promise<void>]>([
    ['renameChapter', () => store().renameChapter('a', 'New')],
    ['reorderChapters', () => store().reorderChapters(['a'])],
    ['deleteChapter', () => store().deleteChapter('a')],
    ['saveChapterSummary', () => store().saveChapterSummary('a', 'Brief')],
    ['renameProject', () => store().renameProject('New')],
  ])('%s does nothing and succeeds', async (_, action) => {
    const bridge = installRecordingBridge();
    await expect(action()).resolves.toBeUndefined();
    expect(bridge.calls).toEqual([]);
  });
});

describe('with a project open', () => {
  const threeChapters = () =>
    makeProject('p1', [
      makeChapter('a', 0, { word_count: 10 }),
      makeChapter('b', 1, { word_count: 20 }),
      makeChapter('c', 2, { word_count: 30 }),
    ]);

  beforeEach(async () => {
    await openWith(threeChapters());
  });

  it('createChapter appends the new chapter and makes it active', async () => {
    const created = makeChapter('d', 3, { title: 'Epilogue' });
    const bridge = installRecordingBridge({ create_chapter: () => created });
    await expect(store().createChapter('Epilogue')).resolves.toEqual(created);
    expect(bridge.callsOf('create_chapter')).toEqual([{ projectId: 'p1', title: 'Epilogue' }]);
    expect(summary(store().activeProject?.chapters)).toEqual(['a:0', 'b:1', 'c:2', 'd:3']);
    expect(store().activeChapterId).toBe('d');
  });

  it('renameChapter retitles the chapter after the command succeeded', async () => {
    const bridge = installRecordingBridge({ rename_chapter: () => null });
    const projectBefore = store().activeProject;
    await store().renameChapter('b', 'The Crossing');
    expect(bridge.callsOf('rename_chapter')).toEqual([{ projectId: 'p1', chapterId: 'b', title: 'The Crossing' }]);
    expect(store().activeProject?.chapters.map((chapter) => chapter.title)).toEqual([
      'Title a',
      'The Crossing',
      'Title c',
    ]);
    // Records are replaced, so a reader watching the project sees the change.
    expect(store().activeProject).not.toBe(projectBefore);
  });

  it('renameProject retitles the open project and its entry in the list', async () => {
    useProjectStore.setState({ projects: [makeProject('p2', []), makeProject('p1', [])] });
    installRecordingBridge({ rename_project: () => null });
    await store().renameProject('Salt Road');
    expect(store().activeProject?.title).toBe('Salt Road');
    expect(store().projects.map((project) => project.title)).toEqual(['Project p2', 'Salt Road']);
  });

  it.each<[string, string[], string[]]>([
    ['a full new order', ['c', 'a', 'b'], ['c:0', 'a:1', 'b:2']],
    ['an id of no chapter, which leaves a gap', ['b', 'x', 'a', 'c'], ['b:0', 'a:2', 'c:3']],
    ['a list that leaves a chapter out, which keeps its order', ['b', 'a'], ['b:0', 'a:1', 'c:2']],
    ['a list that leaves the first chapter out', ['c', 'b'], ['a:0', 'c:0', 'b:1']],
  ])('reorderChapters with %s numbers the chapters as the command does', async (_, ids, expected) => {
    const bridge = installRecordingBridge({ reorder_chapters: () => null });
    await store().reorderChapters(ids);
    expect(bridge.callsOf('reorder_chapters')).toEqual([{ projectId: 'p1', chapterIds: ids }]);
    expect(summary(store().activeProject?.chapters)).toEqual(expected);
  });

  it.each<[string, string, string, string[], string]>([
    ['the active chapter', 'a', 'a', ['b:0', 'c:1'], 'b'],
    ['another chapter', 'b', 'c', ['a:0', 'c:1'], 'c'],
    ['a chapter that is not there', 'x', 'b', ['a:0', 'b:1', 'c:2'], 'b'],
  ])('deleteChapter of %s renumbers from 0 and keeps a chapter active', async (_, id, active, expected, nowActive) => {
    store().setActiveChapter(active);
    const bridge = installRecordingBridge({ delete_chapter: () => null });
    await store().deleteChapter(id);
    expect(bridge.callsOf('delete_chapter')).toEqual([{ projectId: 'p1', chapterId: id }]);
    expect(summary(store().activeProject?.chapters)).toEqual(expected);
    expect(store().activeChapterId).toBe(nowActive);
  });

  it.each<[string, () => Promise<unknown>, string, string]>([
    ['deleteChapter', () => store().deleteChapter('a'), 'delete_chapter', 'Cannot delete the only chapter'],
    ['reorderChapters', () => store().reorderChapters(['c', 'b', 'a']), 'reorder_chapters', 'Permission denied (os error 13)'],
    ['renameChapter', () => store().renameChapter('a', 'New'), 'rename_chapter', 'Permission denied (os error 13)'],
    ['createChapter', () => store().createChapter('New'), 'create_chapter', 'No space left on device (os error 28)'],
    ['saveChapterSummary', () => store().saveChapterSummary('a', 'Brief'), 'save_chapter_summary', 'Permission denied (os error 13)'],
  ])('%s leaves the store unchanged when the command fails', async (_, action, cmd, text) => {
    const before = store();
    installRecordingBridge({ [cmd]: () => { throw text; } });
    await expect(action()).rejects.toBe(text);
    expect(store()).toBe(before);
  });

  it.each<[string, string]>([
    ['a brief', 'Mara crosses the river.'],
    ['an empty text', ''],
  ])('saveChapterSummary stores %s on the chapter', async (_, text) => {
    const bridge = installRecordingBridge({ save_chapter_summary: () => null });
    await store().saveChapterSummary('b', text);
    expect(bridge.callsOf('save_chapter_summary')).toEqual([{ projectId: 'p1', chapterId: 'b', summary: text }]);
    expect(store().activeProject?.chapters[1].summary).toBe(text);
  });

  it('updateChapterWordCount sets the count locally and ignores an unknown chapter', () => {
    const bridge = installRecordingBridge();
    store().updateChapterWordCount('c', 1234);
    expect(store().activeProject?.chapters.map((chapter) => chapter.word_count)).toEqual([10, 20, 1234]);

    const before = store();
    store().updateChapterWordCount('x', 5);
    expect(store()).toBe(before);
    expect(bridge.calls).toEqual([]);
  });
});

describe('answers that arrive after the writer opened another project', () => {
  const first = () => makeProject('p1', [makeChapter('a', 0), makeChapter('b', 1)]);
  const second = () => makeProject('p2', [makeChapter('x', 0), makeChapter('y', 1)]);

  // Sends the action for p1, opens p2 before its answer arrives, then lets
  // the answer through.
  async function answerLate(cmd: string, answer: unknown, action: () => Promise<unknown>) {
    await openWith(first());
    const held = deferred();
    installRecordingBridge({ [cmd]: () => held.promise });
    const pending = action();
    await openWith(second());
    const opened = store();
    held.resolve(answer);
    await pending;
    return opened;
  }

  it.each<[string, string, unknown, () => Promise<unknown>]>([
    ['reorderChapters', 'reorder_chapters', null, () => store().reorderChapters(['b', 'a'])],
    ['deleteChapter', 'delete_chapter', null, () => store().deleteChapter('a')],
    ['renameChapter', 'rename_chapter', null, () => store().renameChapter('a', 'New')],
    ['createChapter', 'create_chapter', makeChapter('c', 2), () => store().createChapter('New')],
    ['saveChapterSummary', 'save_chapter_summary', null, () => store().saveChapterSummary('a', 'Brief')],
  ])('%s leaves the newly opened project alone', async (_, cmd, answer, action) => {
    const opened = await answerLate(cmd, answer, action);
    expect(store()).toBe(opened);
    expect(store().activeProject?.id).toBe('p2');
  });

  it('saveChapterSummary for a named project sends it there and changes nothing here', async () => {
    await openWith(second());
    const before = store();
    const bridge = installRecordingBridge({ save_chapter_summary: () => null });
    await store().saveChapterSummary('a', 'Brief', 'p1');
    expect(bridge.callsOf('save_chapter_summary')).toEqual([{ projectId: 'p1', chapterId: 'a', summary: 'Brief' }]);
    expect(store()).toBe(before);
  });
});

describe('loadProjects', () => {
  it('stores the list as the command returned it', async () => {
    const listed = [makeProject('new', []), makeProject('old', [])];
    const bridge = installRecordingBridge({ list_projects: () => listed });
    await store().loadProjects();
    expect(bridge.calls).toEqual([{ cmd: 'list_projects', args: {} }]);
    expect(store().projects).toEqual(listed);
  });
});
