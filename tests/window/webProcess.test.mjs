// The page's web process ends while the window stays, as when the system ends it for want of
// memory or the engine crashes: the window loads the page again, as the writer last saved it, in
// the project and chapter the writer was in, and when the process ends again at once it says so in
// plain words instead of trying for ever.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { commonestColour, contrast } from './pixels.mjs';
import { childrenOf } from './processes.mjs';
import { chapterDocument, waitForValue } from '../e2e/projectFiles.mjs';
import { caretAtEnd, paragraphsAre, paragraphsOf } from './chapterEditor.mjs';
import { hostAnswer, openStudio, postToBridge, projectWithChapter, skipTour, temporaryFolders } from './studio.mjs';
import { windowPicture } from './x11Windows.mjs';

const timeout = 120000;
// web_process_retry_window in src/platform/web_process_retries.hpp.
const webProcessRetryWindowMs = 10000;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const opening = 'Mara waits at the harbour for the salt ship.';
const chapterShown = `return document.querySelector('[data-testid="chapter-editor"][contenteditable="true"] p')?.textContent === ${JSON.stringify(opening)}`;

// The web processes the program runs now (WebKit names them; the system keeps 15 characters).
const webProcessesOf = (studio) =>
  childrenOf(studio.pid)
    .filter((child) => child.command.startsWith('WebKitWebProces') && child.state !== 'Z')
    .map((child) => child.pid);

// Ends the window's web processes as the system does when memory runs out, and returns their ids.
function killWebProcesses(studio) {
  const ended = webProcessesOf(studio);
  assert.ok(ended.length > 0, 'the window has a web process');
  for (const pid of ended) process.kill(pid, 'SIGKILL');
  return ended;
}

// Waits for a web process that is not one of `ended`, and returns its id.
async function newWebProcess(studio, ended, timeoutMs = 20000) {
  for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(50)) {
    const started = webProcessesOf(studio).find((pid) => !ended.includes(pid));
    if (started) return started;
  }
  throw new Error(`No new web process.\nprogram: ${studio.output}`);
}

async function openChapter(t) {
  const folders = await temporaryFolders(t);
  const project = projectWithChapter(folders, opening);
  const studio = await openStudio(t, folders);
  await skipTour(studio);
  await studio.waitFor(chapterShown, 'the chapter to open');
  return { project, studio };
}

test('a web process that ends is replaced, and the page answers again with the chapter as saved', { timeout }, async (t) => {
  const { project, studio } = await openChapter(t);
  await studio.run('window.__penmarBeforeTheEnd = true');

  const ended = killWebProcesses(studio);
  await newWebProcess(studio, ended);
  await studio.newSession();
  await studio.waitFor(`return !window.__penmarBeforeTheEnd && (() => { ${chapterShown} })()`, 'the page loaded again', 30000);
  // The bridge works in the page loaded again.
  const listed = await postToBridge(studio, { id: 900101, cmd: 'list_projects', args: {} });
  assert.deepEqual(
    listed.ok.map((listedProject) => listedProject.id),
    [project.id],
  );
  assert.match(studio.output, /the page's web process crashed; loading the page again/);
  assert.equal(studio.exit, null);
});

test('the page loaded again opens the project and chapter the writer was in, as saved; a fresh start opens the newest project', { timeout }, async (t) => {
  const folders = await temporaryFolders(t);
  const saltRoad = projectWithChapter(folders, opening);
  const harbour = hostAnswer(folders, 'create_chapter', { projectId: saltRoad.id, title: 'Harbour' }).ok;
  hostAnswer(folders, 'save_chapter', { projectId: saltRoad.id, chapterId: harbour.id, content: chapterDocument('The harbour was empty.'), wordCount: 4 });
  // Projects are listed newest first by their creation to the second.
  await sleep(1100);
  const nightTrain = hostAnswer(folders, 'create_project', { title: 'Night Train', genre: 'Novel' }).ok;
  const projectShown = (title, chapterId) =>
    `return document.querySelector('#tut-sidebar button')?.textContent.includes(${JSON.stringify(title)})
      && document.querySelector('#tut-sidebar [data-chapter-id="${chapterId}"] [aria-current="true"]') !== null
      && document.querySelector('[data-testid="chapter-editor"]')?.isContentEditable`;

  const studio = await openStudio(t, folders);
  await skipTour(studio);
  await studio.waitFor(projectShown('Night Train', nightTrain.chapters[0].id), 'the newest project at the start');
  // The writer goes to the older project's second chapter and writes in it.
  await studio.click('#tut-sidebar button');
  await studio.click({ using: 'xpath', value: '//*[@role="menuitem" and normalize-space(.)="The Salt Road"]' });
  await studio.waitFor(projectShown('The Salt Road', saltRoad.chapters[0].id), 'the older project');
  await studio.click(`#tut-sidebar [data-chapter-id="${harbour.id}"]`);
  await studio.waitFor(paragraphsAre(['The harbour was empty.']), 'the second chapter');
  await caretAtEnd(studio);
  await studio.typeKeys(' Gulls.');
  const stored = () => paragraphsOf(hostAnswer(folders, 'load_chapter', { projectId: saltRoad.id, chapterId: harbour.id }).ok);
  await waitForValue(stored, (paragraphs) => paragraphs[0] === 'The harbour was empty. Gulls.', 20000);
  await studio.run('window.__penmarBeforeTheEnd = true');

  const ended = killWebProcesses(studio);
  await newWebProcess(studio, ended);
  await studio.newSession();
  await studio.waitFor(
    `return !window.__penmarBeforeTheEnd && (() => { ${projectShown('The Salt Road', harbour.id)} })()`,
    'the page loaded again in the chapter the writer was in',
    30000,
  );
  await studio.waitFor(paragraphsAre(['The harbour was empty. Gulls.']), 'the chapter as saved');

  // A fresh start of the program opens the newest project's first chapter, as always.
  assert.deepEqual(await studio.closeAsWindowManager(), { code: 0, signal: null });
  const again = await openStudio(t, folders);
  await again.waitFor(projectShown('Night Train', nightTrain.chapters[0].id), 'the newest project at a fresh start');
});

// An ending long after the page was loaded again is a new one, however many came before: the
// window counts from the time the reload finished loading, so it must learn when that was.
test('a web process that ends well after the page was loaded again is replaced again', { timeout }, async (t) => {
  const { studio } = await openChapter(t);
  const reloads = () => studio.output.match(/loading the page again/g)?.length ?? 0;

  let ended = [];
  for (const round of [1, 2]) {
    ended = [...ended, ...killWebProcesses(studio)];
    await newWebProcess(studio, ended);
    await studio.newSession();
    await studio.waitFor(chapterShown, `the page loaded again (${round})`, 30000);
    assert.equal(reloads(), round);
    // Past the window in which an ending counts as one at once, with a wide margin.
    if (round === 1) await sleep(webProcessRetryWindowMs + 5000);
  }
  assert.doesNotMatch(studio.output, /the page is not loaded any more/);
  assert.equal(studio.exit, null);
});

test('a web process that ends again at once leaves a plain message in the window', { timeout }, async (t) => {
  const { studio } = await openChapter(t);

  const first = killWebProcesses(studio);
  const second = await newWebProcess(studio, first);
  // Once the page shows again, its new web process ends at once. (WebKit ends the whole program
  // when a web process ends before it has fully started, so the test waits for the page.)
  await studio.newSession();
  await studio.waitFor(chapterShown, 'the page loaded again', 30000);
  process.kill(second, 'SIGKILL');
  for (const end = Date.now() + 20000; !/the page is not loaded any more/.test(studio.output); await sleep(100))
    if (Date.now() > end) throw new Error(`The program did not give up on the page.\nprogram: ${studio.output}`);

  // No web process is started again, and the program runs on.
  await sleep(2000);
  assert.deepEqual(webProcessesOf(studio).filter((pid) => pid !== second && !first.includes(pid)), []);
  assert.equal(studio.exit, null);

  // The window shows one line of text, centred on a plain ground, in place of the page.
  const picture = windowPicture(studio.pid);
  const all = [];
  for (let y = 0; y < picture.height; y += 2) for (let x = 0; x < picture.width; x += 2) all.push([x, y, picture.pixel(x, y)]);
  const ground = commonestColour(all.map(([, , pixel]) => pixel));
  const text = all.filter(([, , pixel]) => contrast(pixel, ground) > 1.5);
  assert.ok(text.length > 50, `the window shows text (${text.length} pixels)`);
  const middle = picture.height / 2;
  assert.deepEqual(
    text.filter(([, y]) => Math.abs(y - middle) > 40).slice(0, 5),
    [],
    'nothing but the message is drawn',
  );
});
