// An AI run belongs to the chapter it was started in, in the real window, from the writer's click:
// the stop pill shows before the Story Bible has answered, opening another chapter cancels the run
// even while that chapter is slow to load, a Story Bible that never answers holds the run for a
// bounded time only, and a scene started while an inline answer streams takes that answer back
// first, so each run is whole or absent. While a scene streams, the view follows its end, and a
// modal dialog covers the pill as it covers the rest of the page. An autocomplete suggestion
// belongs to the chapter it was asked for too: one answered after the writer opened another
// chapter shows nowhere.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { test } from 'node:test';

import { plainAnswer, sseDone, sseLine, streamAnswer, streamOf } from '../doubles/ai-proxy.mjs';
import { waitForValue } from '../e2e/projectFiles.mjs';
import {
  caretAtEnd,
  editorSelector,
  ghostWrite,
  instruct,
  paragraphsAre,
  quickAction,
  twoChapters,
  waitForWritten,
} from './chapterEditor.mjs';
import { identifier } from './studio.mjs';

const timeout = 120000;

const opening = 'She buttoned her coat.';
const secondChapter = 'The harbour was empty.';

const pillShown = `return document.querySelector('[data-testid="stop-writing"]') !== null`;

// A stand-in for the Story Bible's database that holds every request until `release()`, and then
// answers each with an error, as a database that is slow and then fails does. Never released, it
// is one that never answers.
async function heldDatabase(t) {
  let released = false;
  const waiting = new Set();
  const fail = (response) => response.writeHead(500, { 'content-type': 'application/json' }).end('{"error":"unavailable"}');
  const server = createServer((request, response) => {
    request.resume();
    if (released) fail(response);
    else waiting.add(response);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  t.after(async () => {
    for (const response of waiting) response.destroy();
    server.closeAllConnections();
    await new Promise((done) => server.close(done));
  });
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    release() {
      released = true;
      for (const response of waiting) fail(response);
      waiting.clear();
    },
  };
}

// Holds the project's folder lock from another process, as another command of the data folder
// does, so that the window's chapter loads wait; the returned function lets them go on.
async function holdProjectFolder(t, folders, projectId) {
  const folder = join(folders.env.XDG_DATA_HOME, identifier, 'penmar/projects', projectId);
  const holder = spawn(
    'python3',
    ['-c', 'import fcntl, os, sys\nfd = os.open(sys.argv[1], os.O_RDONLY)\nfcntl.flock(fd, fcntl.LOCK_EX)\nprint("held", flush=True)\nsys.stdin.read()', folder],
    { stdio: ['pipe', 'pipe', 'inherit'] },
  );
  const exited = new Promise((done) => holder.once('exit', done));
  const release = async () => {
    holder.stdin.end();
    await exited;
  };
  t.after(release);
  for await (const line of createInterface({ input: holder.stdout })) if (line === 'held') break;
  return release;
}

const chatRequests = (ai) => ai.requests.filter((request) => request.task === 'chat');

test('in the window, a run whose passages come while another chapter loads slowly writes into neither chapter', { timeout }, async (t) => {
  const database = await heldDatabase(t);
  const { ai, folders, studio, projectId, first, second, stored } = await twoChapters(t, { first: [opening], second: secondChapter, chromaUrl: database.url });
  let release;
  const held = new Promise((done) => (release = done));
  t.after(() => release());
  ai.enqueue('chat', streamAnswer([`${sseLine('REWRITTEN ')}\n`, { wait: held }, `${sseLine('text.')}\n`, `${sseDone}\n`]));

  await caretAtEnd(studio);
  await instruct(studio, 'continue');
  // The run shows from the click, while the Story Bible has not answered.
  await studio.waitFor(pillShown, 'the stop pill at the click', 5000);

  const letLoad = await holdProjectFolder(t, folders, projectId);
  await studio.click(`#tut-sidebar [data-chapter-id="${second}"]`);
  database.release();
  // A run that outlived the click would ask the service now and write into the text still shown.
  await waitForValue(() => chatRequests(ai).length, (count) => count > 0, 5000).catch(() => {});
  await letLoad();
  await studio.waitFor(paragraphsAre([secondChapter]), 'the second chapter');
  // A stop now has no run to end: no snapshot of the first chapter comes back into the second.
  await studio.pressKeys(['Escape']);
  release();

  await waitForWritten(studio, [secondChapter], 'the second chapter, taking input');
  assert.equal(await studio.run(pillShown), false, 'the stop pill has gone');
  await caretAtEnd(studio);
  await studio.typeKeys(' Gulls.');
  await waitForWritten(studio, [`${secondChapter} Gulls.`], 'the typing in the second chapter');
  await waitForValue(() => stored(second), (paragraphs) => paragraphs[0] === `${secondChapter} Gulls.`, 20000);
  assert.deepEqual(stored(second), [`${secondChapter} Gulls.`]);
  assert.deepEqual(stored(first), [opening]);
  assert.equal(chatRequests(ai).length, 0, 'the cancelled run asked the service nothing');
});

test('in the window, with a Story Bible that never answers, a quick action shows the pill at once and goes on without passages', { timeout }, async (t) => {
  const database = await heldDatabase(t);
  const closing = 'She ran home.';
  const { ai, studio } = await twoChapters(t, { first: [opening, closing], second: secondChapter, chromaUrl: database.url });
  ai.enqueue('chat', streamOf(['Coat on.']));

  await studio.click(`${editorSelector} p:nth-of-type(1)`);
  await studio.pressKeys(['Home'], ['Shift', 'End']);
  await quickAction(studio, 'Shorten');
  await studio.waitFor(pillShown, 'the stop pill at once', 5000);
  await waitForWritten(studio, ['Coat on.', closing], 'the answer, without passages');
  assert.equal(chatRequests(ai).length, 1);
  assert.doesNotMatch(chatRequests(ai)[0].body.messages[1].content, /Story Bible/);
});

test('in the window, a scene started while an inline answer streams takes the answer back first, and Escape stops the scene', { timeout }, async (t) => {
  const { ai, studio, first, stored } = await twoChapters(t, { first: [opening], second: secondChapter });
  let releaseInline;
  const inlineHeld = new Promise((done) => (releaseInline = done));
  let releaseScene;
  const sceneHeld = new Promise((done) => (releaseScene = done));
  t.after(() => {
    releaseInline();
    releaseScene();
  });
  ai.enqueue(
    'chat',
    streamAnswer([`${sseLine(' ALPHA')}\n`, { wait: inlineHeld }, `${sseLine(' OMEGA')}\n`, `${sseDone}\n`]),
    streamAnswer([`${sseLine('The tide turned.')}\n`, { wait: sceneHeld }, `${sseLine(' Late.')}\n`, `${sseDone}\n`]),
  );

  await caretAtEnd(studio);
  await instruct(studio, 'continue');
  await studio.waitFor(paragraphsAre([`${opening} ALPHA`]), 'the inline answer streaming');
  await ghostWrite(studio);
  await studio.waitFor(paragraphsAre([opening, '* * *', 'The tide turned.']), 'the scene alone, the inline answer taken back');

  // The inline answer's end changes nothing: the scene still streams and Escape stops it.
  releaseInline();
  await waitForValue(() => chatRequests(ai).length, (count) => count === 2);
  assert.equal(await studio.run(pillShown), true, 'the pill shows while the scene streams');
  await studio.pressKeys(['Escape']);
  await waitForWritten(studio, [opening], 'the chapter as it was before both runs');
  releaseScene();
  await caretAtEnd(studio);
  await studio.typeKeys(' Gloves.');
  await waitForValue(() => stored(first), (paragraphs) => paragraphs[0] === `${opening} Gloves.`, 20000);
  assert.deepEqual(stored(first), [`${opening} Gloves.`]);
});

test('in the window, a scene streaming below the visible text keeps its end in view, and a dialog covers the pill', { timeout }, async (t) => {
  const long = Array.from({ length: 60 }, (_, index) => `Paragraph ${index + 1} of the long chapter, with words enough to fill a line.`);
  const { ai, studio } = await twoChapters(t, { first: long, second: secondChapter });
  let release;
  const held = new Promise((done) => (release = done));
  t.after(() => release());
  const pieces = Array.from({ length: 30 }, (_, index) => `${sseLine(`Sentence ${index + 1} of the scene rolls on and on. `)}\n`);
  ai.enqueue('chat', streamAnswer([...pieces, { wait: held }, `${sseDone}\n`]));

  await ghostWrite(studio);
  await studio.waitFor(
    `const last = [...document.querySelectorAll('${editorSelector} p')].at(-1);
     return last && last.textContent.endsWith('Sentence 30 of the scene rolls on and on. ')`,
    'the scene streamed so far',
  );
  // The end of the streamed text lies within the editor's view.
  const endInView = `
    const scroller = document.querySelector('[data-testid="editor-scroll"]');
    const range = document.createRange();
    range.selectNodeContents([...document.querySelectorAll('${editorSelector} p')].at(-1));
    const lines = range.getClientRects();
    const end = lines[lines.length - 1];
    const view = scroller.getBoundingClientRect();
    return end.top >= view.top - 1 && end.bottom <= view.bottom + 1;`;
  await studio.waitFor(endInView, 'the streamed end in view', 5000);

  // Find & Replace opens over the page while the scene streams.
  await studio.pressKeys(['Control', 'Shift', 'H']);
  await studio.waitFor(`return document.querySelector('[role="dialog"]') !== null`, 'the dialog');
  const onTop = await studio.run(`
    const pill = document.querySelector('[data-testid="stop-writing"]');
    const box = pill.getBoundingClientRect();
    const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return pill.contains(top);`);
  assert.equal(onTop, false, 'the dialog’s dimmed layer lies over the pill');
  release();
});

test('in the window, a suggestion answered after the writer opened another chapter shows in neither chapter', { timeout }, async (t) => {
  const opening = 'She buttoned her coat and walked down to the harbour in the rain.';
  const harbour = 'The harbour was empty and the gulls slept on the wet posts.';
  const { ai, studio, first, second, stored } = await twoChapters(t, { first: [opening], second: harbour });
  let release;
  const held = new Promise((done) => (release = done));
  t.after(() => release());
  // The first chapter's suggestion is held until the writer is in the second; the second's is not.
  ai.enqueue('chat', streamAnswer([{ wait: held }, plainAnswer('LATE GULLS.').body]), plainAnswer('Rain fell.'));
  // Every suggestion the editor puts up, however briefly, with the text drawn into it (a moment
  // after it is put up).
  await studio.run(`
    window.__suggestions = [];
    const editor = document.querySelector('${editorSelector}');
    new MutationObserver(() => {
      for (const ghost of editor.querySelectorAll('[aria-hidden="true"]')) {
        let seen = window.__suggestions.find(([element]) => element === ghost);
        if (!seen) window.__suggestions.push((seen = [ghost, '']));
        if (ghost.textContent !== '') seen[1] = ghost.textContent;
      }
    }).observe(editor, { childList: true, subtree: true, characterData: true });`);

  await caretAtEnd(studio);
  await studio.typeKeys(' Then');
  await waitForValue(() => chatRequests(ai).length, (count) => count === 1, 10000);
  assert.equal(chatRequests(ai)[0].body.messages[1].content, `${opening} Then`);

  await studio.click(`#tut-sidebar [data-chapter-id="${second}"]`);
  await waitForWritten(studio, [harbour], 'the second chapter');
  await caretAtEnd(studio);
  release();
  // Typing asks for the second chapter's own suggestion once the pause is over; it goes only once
  // the first answer has been dealt with, since one request is out at a time.
  await studio.typeKeys(' Dawn');
  await waitForValue(() => chatRequests(ai).length, (count) => count === 2, 10000);
  assert.equal(chatRequests(ai)[1].body.messages[1].content, `${harbour} Dawn`);
  await studio.waitFor(
    `return [...document.querySelectorAll('${editorSelector} [aria-hidden="true"]')].some((ghost) => ghost.textContent === ' Rain fell.')`,
    "the second chapter's suggestion",
  );
  assert.deepEqual(
    await studio.run('return window.__suggestions.map(([, text]) => text)'),
    [' Rain fell.'],
    'the late answer never showed',
  );

  await studio.pressKeys(['Tab']);
  await waitForWritten(studio, [`${harbour} Dawn Rain fell.`], 'the suggestion taken into the text');
  await waitForValue(() => stored(second), (paragraphs) => paragraphs[0] === `${harbour} Dawn Rain fell.`, 20000);
  assert.deepEqual(stored(first), [`${opening} Then`]);
  assert.deepEqual(ai.rejections, []);
});
