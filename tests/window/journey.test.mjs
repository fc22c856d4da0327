// The writer's main road in the real window, as a writer takes it: keys, clicks and the window
// manager's close button, the real commands behind the bridge, the AI proxy double and the run's
// own Chroma server.

import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { plainAnswer, sseDone, sseLine, startDoubleForPage, streamAnswer } from '../doubles/ai-proxy.mjs';
import { chapterDocument, eventually } from '../e2e/projectFiles.mjs';
import { hostAnswer, identifier, openStudio, postToBridge, saveArtifact, skipTour, temporaryFolders } from './studio.mjs';

const timeout = 180000;
const editor = '[data-testid="chapter-editor"]';
const editableEditor = `${editor}[contenteditable="true"]`;

// The chapters the sidebar shows, in its order.
const sidebarChapters = (studio) =>
  studio.run(`return [...document.querySelectorAll('#tut-sidebar [data-chapter-id]')]
    .map((row) => ({ id: row.dataset.chapterId, title: row.querySelector('span.truncate').textContent }))`);

// The editor's paragraphs as runs of text with their look: "b" bold, "i" italic.
const editorRuns = (studio) =>
  studio.run(`return [...document.querySelector(${JSON.stringify(editor)}).querySelectorAll('p')].map((paragraph) =>
    [...paragraph.querySelectorAll('[data-lexical-text]')].map((run) =>
      [run.textContent, (run.closest('strong') || run.classList.contains('zen-bold') ? 'b' : '') + (run.closest('em') || run.classList.contains('zen-italic') ? 'i' : '')]))`);

// A stored chapter's paragraphs as runs of text with their format bits (1 bold, 2 italic).
function storedRuns(folders, projectId, chapterId) {
  const text = hostAnswer(folders, 'load_chapter', { projectId, chapterId }).ok;
  if (!text) return [];
  return JSON.parse(text).root.children.map((paragraph) => paragraph.children.map((node) => [node.text, node.format]));
}

test("the writer's road: first start, a project, chapters, bold and italic, autosave, closed and started again", { timeout }, async (t) => {
  const ai = await startDoubleForPage(t);
  // Pauses in typing ask for world extraction and autocomplete; neither is what this test is about.
  for (let i = 0; i < 8; ++i) {
    ai.enqueue('extract', plainAnswer('{"entities":[],"relationships":[]}'));
    ai.enqueue('chat', plainAnswer(''));
  }
  const folders = await temporaryFolders(t);

  // First start: no project yet. The writer skips the tour and names the book.
  const first = await openStudio(t, folders);
  await skipTour(first);
  await first.type('#new-project-title', 'The Salt Road');
  await first.clickButton('Create Project');
  await first.waitFor(`return document.querySelector(${JSON.stringify(editableEditor)})`, 'the first chapter');
  const [project] = hostAnswer(folders, 'list_projects').ok;
  assert.equal(project.title, 'The Salt Road');
  assert.equal(project.genre, 'Novel');

  // The first chapter, with words in bold and in italic, typed with the editor's own keys.
  await first.click(editor);
  await first.typeKeys('Mara came home ');
  await first.pressKeys(['Control', 'b']);
  await first.typeKeys('at dawn');
  await first.pressKeys(['Control', 'b']);
  await first.typeKeys(' and ');
  await first.pressKeys(['Control', 'i']);
  await first.typeKeys('said nothing');
  await first.pressKeys(['Control', 'i']);
  await first.typeKeys('.');
  const firstChapterRuns = [
    ['Mara came home ', ''],
    ['at dawn', 'b'],
    [' and ', ''],
    ['said nothing', 'i'],
    ['.', ''],
  ];
  assert.deepEqual(await editorRuns(first), [firstChapterRuns]);

  // Two more chapters from the sidebar; a new chapter opens in the editor.
  for (const title of ['The Harbour', 'The Storm']) {
    await first.click('button[title="New chapter"]');
    await first.waitFor(`return document.activeElement?.placeholder === 'Chapter title…'`, 'the chapter title field');
    await first.typeKeys(title);
    await first.pressKeys(['Enter']);
    await first.waitFor(
      `return [...document.querySelectorAll('#tut-sidebar [data-chapter-id]')].some((row) => row.textContent.includes(${JSON.stringify(title)}))`,
      `the chapter ${title}`,
    );
  }
  const chapters = await sidebarChapters(first);
  assert.deepEqual(chapters.map(({ title }) => title), ['Chapter 1', 'The Harbour', 'The Storm']);
  await first.click(`[data-chapter-id="${chapters[1].id}"]`);
  await first.waitFor(
    `const field = document.querySelector(${JSON.stringify(editableEditor)}); return field && field.textContent === ''`,
    'the empty second chapter',
  );
  await first.click(editor);
  await first.typeKeys('The harbour was quiet.');

  // Autosave writes both chapters after the pause; the first one's looks are kept.
  await eventually(() => assert.equal(storedRuns(folders, project.id, chapters[1].id).length, 1), {
    timeoutMs: 20000,
    intervalMs: 250,
  });
  assert.deepEqual(storedRuns(folders, project.id, chapters[0].id), [
    [
      ['Mara came home ', 0],
      ['at dawn', 1],
      [' and ', 0],
      ['said nothing', 2],
      ['.', 0],
    ],
  ]);

  // The writer adds a last sentence and closes the window at once, with the window manager's
  // close button: the pending save is finished before the program ends.
  await first.typeKeys(' Gulls wheeled overhead.');
  assert.deepEqual(await first.closeAsWindowManager(), { code: 0, signal: null });
  assert.deepEqual(storedRuns(folders, project.id, chapters[1].id), [[['The harbour was quiet. Gulls wheeled overhead.', 0]]]);

  // Started again: the chapters in their order, and the text with its looks, on disk and on screen.
  const meta = JSON.parse(
    await readFile(join(folders.env.XDG_DATA_HOME, identifier, 'penmar/projects', project.id, 'meta.json'), 'utf8'),
  );
  assert.deepEqual(
    [...meta.chapters].sort((a, b) => a.order - b.order).map(({ id, title }) => ({ id, title })),
    chapters,
  );
  const second = await openStudio(t, folders);
  assert.deepEqual(await sidebarChapters(second), chapters);
  await second.waitFor(`return document.querySelector(${JSON.stringify(editor)})?.textContent.endsWith('said nothing.')`, 'the first chapter');
  assert.deepEqual(await editorRuns(second), [firstChapterRuns]);
  await saveArtifact(second, 'window-journey-restarted.png');
  await second.click(`[data-chapter-id="${chapters[1].id}"]`);
  await second.waitFor(
    `return document.querySelector(${JSON.stringify(editor)})?.textContent === 'The harbour was quiet. Gulls wheeled overhead.'`,
    'the second chapter',
  );
  assert.doesNotMatch(first.output, /did not finish its work in time/);
});

test('exports land and are shown in their folder; a chat answer streams in from the window', { timeout }, async (t) => {
  const ai = await startDoubleForPage(t);
  const folders = await temporaryFolders(t);
  const project = hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' }).ok;
  const texts = ['Mara came ashore at dawn.', 'The storm broke over Saltgate.'];
  const chapterIds = [project.chapters[0].id, hostAnswer(folders, 'create_chapter', { projectId: project.id, title: 'Chapter 2' }).ok.id];
  for (const [index, text] of texts.entries()) {
    hostAnswer(folders, 'save_chapter', { projectId: project.id, chapterId: chapterIds[index], content: chapterDocument(text), wordCount: 5 });
  }
  const studio = await openStudio(t, folders);
  await skipTour(studio);

  // The window's Story Bible commands reach the run's own Chroma server when there is one.
  if (process.env.PENMAR_CHROMA_URL) {
    assert.deepEqual(await postToBridge(studio, { id: 940001, cmd: 'check_chroma_health', args: {} }, { waitMs: 30000 }), { ok: true });
  }

  const exportsFolder = join(folders.home, 'Penmar Exports');
  const magic = { epub: 'PK', docx: 'PK', pdf: '%PDF' };
  for (const format of ['epub', 'docx', 'pdf']) {
    const label = format.toUpperCase();
    await studio.click('#tut-export');
    await studio.click({ using: 'xpath', value: `//button[starts-with(normalize-space(.), "${label}")]` });
    await studio.clickButton(`Export ${label}`);
    const path = await studio.waitFor(
      `const result = document.querySelector('[data-testid="export-result"] .font-mono');
       return result && result.textContent;`,
      `the ${label} export`,
      30000,
    );
    assert.equal(path, join(exportsFolder, `The Salt Road.${format}`));
    assert.ok(existsSync(path), path);
    assert.equal(readFileSync(path).subarray(0, magic[format].length).toString('latin1'), magic[format]);

    // Without a file manager on the session bus, the opener opens the folder with the desktop's
    // default application for folders, which the test home records.
    const shownBefore = (await folders.opened()).split('\n').filter((line) => line === exportsFolder).length;
    await studio.clickButton('Show in folder');
    await eventually(
      async () => assert.equal((await folders.opened()).split('\n').filter((line) => line === exportsFolder).length, shownBefore + 1),
      { timeoutMs: 20000, intervalMs: 200 },
    );
    await studio.clickButton('Close');
    await studio.waitFor(`return !document.querySelector('[data-testid="export-result"]')`, 'the dialog to close');
  }

  // The co-author's answer shows while it is still arriving.
  let release;
  const held = new Promise((done) => (release = done));
  ai.enqueue('chat', streamAnswer([sseLine('Mara '), { wait: held }, sseLine('survives ✦'), '\n', sseDone]));
  await studio.click('#tut-chat');
  await studio.type('textarea[placeholder="Ask your co-author… (Enter to send)"]', 'Does Mara survive?');
  await studio.pressKeys(['Enter']);
  const bubble = `document.querySelector('[data-testid="chat-assistant"]')`;
  await studio.waitFor(`return ${bubble}?.textContent === 'Mara '`, 'the first part of the answer');
  assert.match(await studio.run(`return ${bubble}.className`), /animate-pulse/, 'the answer is still arriving');
  release();
  await studio.waitFor(`return ${bubble}?.textContent === 'Mara survives ✦' && !${bubble}.className.includes('animate-pulse')`, 'the whole answer');

  const chats = ai.requests.filter((request) => request.task === 'chat' && request.body.stream);
  assert.equal(chats.length, 1);
  assert.equal(chats[0].headers.origin, 'penmar-app://localhost');
  assert.deepEqual(chats[0].body.messages.at(-1), { role: 'user', content: 'Does Mara survive?' });
  assert.deepEqual(ai.rejections, []);
});
