// The music popover's video plays the video service's player: another site's page, running inside
// our window. Whatever such a page tries, the window stays on our page with everything the writer
// has not saved: in the player's frame it can neither move nor reload the window nor stop it with a
// dialog, and from no frame at all can it put another of the program's files in the page's place.

import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { test } from 'node:test';

import { eventually } from '../e2e/projectFiles.mjs';
import { hostAnswer, openStudio, postToBridge, saveArtifact, skipTour, temporaryFolders } from './studio.mjs';
import { dialogsOf } from './x11Windows.mjs';

const pageUrl = 'penmar-app://localhost/index.html';
const timeout = 120000;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// A page of another site. Told by the page around it what to try, it says so to the server it came
// from, tries it, and reports the outcome (which a navigation of the window it started may cut off).
const probePage = `<!doctype html><body>another site<script>
  const report = (step, outcome) => fetch('/report?' + new URLSearchParams({ step, outcome }));
  const steps = {
    navigate: (url) => { top.location.href = url; return 'asked'; },
    dialogs: () => JSON.stringify([alert('Leave the page?'), confirm('Leave the page?'), prompt('Leave the page?', 'yes')]),
    popup: () => (window.open('/popup') === null ? 'none' : 'opened'),
  };
  window.addEventListener('message', async ({ data }) => {
    await report(data.step, 'trying');
    let outcome;
    try { outcome = steps[data.step](data.url); } catch (error) { outcome = error.name; }
    report(data.step, outcome);
  });
  report('loaded', location.href);
</script></body>`;

// Serves the probe page on a loopback address and collects its reports.
async function startSite(t) {
  const reports = [];
  const site = createServer((request, response) => {
    const url = new URL(request.url, 'http://site');
    if (url.pathname === '/report') reports.push(Object.fromEntries(url.searchParams));
    response.setHeader('content-type', 'text/html');
    response.end(url.pathname === '/probe' ? probePage : '');
  });
  await new Promise((done) => site.listen(0, '127.0.0.1', done));
  t.after(() => site.close());
  return { probe: `http://127.0.0.1:${site.address().port}/probe`, reports };
}

// Asks the frame `frame` (a script expression) to try `step`, waits until it does, and gives the
// window time to carry out whatever the frame started. Returns the frame's outcome, if it came.
async function tryInFrame(studio, site, frame, step, url = '') {
  const reported = site.reports.length;
  await studio.run(`${frame}.contentWindow.postMessage(arguments[0], '*')`, [{ step, url }]);
  await eventually(() => assert.ok(site.reports.slice(reported).some((report) => report.step === step), `the frame tried ${step}`), {
    timeoutMs: 5000,
    intervalMs: 50,
  });
  await sleep(1000);
  return site.reports.slice(reported).find((report) => report.step === step && report.outcome !== 'trying')?.outcome;
}

// The page is the one the window opened, not loaded again, with no dialog over it.
async function assertPageKept(studio, what) {
  assert.deepEqual(dialogsOf(studio.pid), [], `no dialog is up after ${what}`);
  assert.equal(await studio.url(), pageUrl, what);
  assert.deepEqual(await studio.run('return [location.href, window.pageMark]'), [pageUrl, 'not loaded again'], what);
}

async function openWithProject(t) {
  const folders = await temporaryFolders(t);
  hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' });
  const studio = await openStudio(t, folders);
  await skipTour(studio);
  return { studio, folders };
}

test("the video player's frame can neither move nor reload the window, nor stop it with a dialog", { timeout }, async (t) => {
  const site = await startSite(t);
  const { studio, folders } = await openWithProject(t);

  // The writer loads a video. The player's frame is then sent to the probe before it asks the video
  // service for anything, as the player's own page could send it anywhere: what the frame may do
  // goes with the frame, not with the page it shows.
  await studio.run(
    `new MutationObserver((changes, observer) => {
       const frame = document.querySelector('iframe[title="YouTube music player"]');
       if (!frame) return;
       observer.disconnect();
       frame.src = arguments[0];
     }).observe(document.body, { childList: true, subtree: true });`,
    [site.probe],
  );
  await studio.click('button[aria-label="Toggle music player"]');
  await studio.clickButton('YouTube');
  await studio.type('input[placeholder="Paste YouTube URL or video ID…"]', 'jfKfPfyJRdk');
  await studio.clickButton('Load video ↵');
  await eventually(() => assert.ok(site.reports.some((report) => report.step === 'loaded'), 'the player frame shows the probe'), {
    timeoutMs: 10000,
    intervalMs: 50,
  });
  await studio.run(`window.pageMark = 'not loaded again'`);
  const player = `document.querySelector('iframe[title="YouTube music player"]')`;

  // The frame is refused each of these itself, before the window is asked.
  for (const [step, url, outcome] of [
    ['navigate', 'penmar-app://localhost/Penmar.svg', 'SecurityError'],
    // A frame of another site cannot call the page's reload; it reloads it by its address.
    ['navigate', pageUrl, 'SecurityError'],
    ['navigate', `${site.probe}?top`, 'SecurityError'],
    // Each dialog returns at once, as if dismissed.
    ['dialogs', '', '[null,false,null]'],
    ['popup', '', 'none'],
  ]) {
    const tried = await tryInFrame(studio, site, player, step, url);
    await assertPageKept(studio, `${step} ${url}`);
    assert.equal(tried, outcome, `${step} ${url}`);
  }
  assert.equal(site.reports.filter((report) => report.step === 'loaded').length, 1, 'the probe was never loaded at the top');

  // The page still works, with what it has not saved: the popover is open on the loaded video.
  assert.equal(await studio.run(`return ${player}.src`), site.probe);
  assert.deepEqual(await postToBridge(studio, { id: 940001, cmd: 'list_projects', args: {} }), hostAnswer(folders, 'list_projects'));
  await saveArtifact(studio, 'video-frame-kept.png');
});

test("no frame can move the window to another of the program's files", { timeout }, async (t) => {
  const site = await startSite(t);
  const { studio, folders } = await openWithProject(t);

  // A frame without any sandbox, as any embedded page might come.
  await studio.run(
    `const frame = document.createElement('iframe');
     frame.id = 'unboxed';
     frame.src = arguments[0];
     document.body.append(frame);
     window.pageMark = 'not loaded again';`,
    [site.probe],
  );
  await eventually(() => assert.ok(site.reports.some((report) => report.step === 'loaded'), 'the frame shows the probe'), {
    timeoutMs: 10000,
    intervalMs: 50,
  });
  const script = await studio.run(`return document.querySelector('script[type="module"]').src`);
  for (const url of [
    'penmar-app://localhost/Penmar.svg',
    script,
    // The page's own file under another address is another document all the same.
    'penmar-app://localhost/',
    `${pageUrl}?again`,
    'penmar-app://localhost/no-such-file',
    'PENMAR-APP://LOCALHOST/Penmar.svg',
  ]) {
    await tryInFrame(studio, site, `document.getElementById('unboxed')`, 'navigate', url);
    await assertPageKept(studio, url);
  }
  // A fragment of the page's own address moves nothing.
  await tryInFrame(studio, site, `document.getElementById('unboxed')`, 'navigate', `${pageUrl}#chapter`);
  assert.deepEqual(await studio.run('return window.pageMark'), 'not loaded again');
  await studio.waitFor(`return document.querySelector('#tut-sidebar [data-chapter-id]')`, 'the chapters');
  assert.deepEqual(await postToBridge(studio, { id: 940002, cmd: 'list_projects', args: {} }), hostAnswer(folders, 'list_projects'));
  await saveArtifact(studio, 'frame-kept-off-own-files.png');
});
