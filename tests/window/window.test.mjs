// Smoke test of the real window: penmar-studio under the test run's X display, its page served from
// the packed assets, its calls going through the real WebKit bridge to the real dispatcher.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';

import { artifactsDir, hostAnswer, identifier, postToBridge, startStudio, studioPath, temporaryHome } from './studio.mjs';

const pageUrl = 'penmar-app://localhost/index.html';
const timeout = 90000;

async function withStudio(t, folders) {
  const studio = await startStudio(folders);
  t.after(() => studio.kill());
  await studio.waitFor(
    `return document.querySelector('[data-testid="no-projects"], [data-testid="startup-error"], [data-testid="project-list"]')`,
    'the page to show the outcome of its first command',
  );
  return studio;
}

async function temporaryFolders(t) {
  const folders = await temporaryHome();
  t.after(() => folders.remove());
  return folders;
}

test('the window shows the packed page, and page calls reach the real commands', { timeout }, async (t) => {
  const folders = await temporaryFolders(t);
  const studio = await withStudio(t, folders);

  // Served from the program's own scheme and origin, as a secure context.
  assert.equal(await studio.url(), pageUrl);
  const page = await studio.run(`return {
    title: document.title,
    heading: document.querySelector('h1')?.textContent,
    script: document.querySelector('script[type="module"]')?.src,
    secure: window.isSecureContext,
    subtle: typeof crypto.subtle?.digest,
    uuid: crypto.randomUUID(),
  }`);
  assert.equal(page.title, 'Penmar Studio');
  assert.equal(page.heading, 'Penmar Studio');
  assert.match(page.script, /^penmar-app:\/\/localhost\/assets\/index-[\w-]+\.js$/);
  assert.equal(page.secure, true);
  assert.equal(page.subtle, 'function');
  assert.match(page.uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

  // The page's own first call (list_projects) came back through the bridge: it shows exactly what
  // the dispatcher answers in this home.
  const expected = hostAnswer(folders, 'list_projects');
  if ('err' in expected) {
    assert.equal(await studio.run(`return document.querySelector('[data-testid="startup-error"]')?.textContent`), expected.err);
  } else {
    assert.deepEqual(expected.ok, []);
    assert.equal(await studio.run(`return !!document.querySelector('[data-testid="no-projects"]')`), true);
  }

  // A call that writes: what the bridge answers is what the dispatcher answers, and a created
  // project is on disk. A second home shows what the same call answers without the window.
  const args = { title: 'The Night Train', genre: 'Mystery' };
  const created = await postToBridge(studio, { id: 900001, cmd: 'create_project', args });
  const reference = hostAnswer(await temporaryFolders(t), 'create_project', args);
  if ('ok' in reference) {
    assert.ok('ok' in created, JSON.stringify(created));
    assert.equal(created.ok.title, args.title);
    const meta = join(folders.env.XDG_DATA_HOME, identifier, 'penmar/projects', created.ok.id, 'meta.json');
    assert.equal(JSON.parse(await readFile(meta, 'utf8')).title, args.title);
  } else {
    assert.deepEqual(created, reference);
  }

  assert.deepEqual(await postToBridge(studio, { id: 900002, cmd: 'no_such_command', args: {} }), {
    err: 'Command no_such_command not found',
  });
  assert.deepEqual(await postToBridge(studio, { id: 900003, cmd: 'plugin:opener|open_url', args: { url: 'https://example.com/' } }), {
    err: 'Command plugin:opener|open_url not allowed by ACL',
  });

  // Without this run's token nothing is answered and nothing runs.
  const forged = await postToBridge(
    studio,
    { id: 900004, cmd: 'create_project', args: { title: 'Forged', genre: '' } },
    { token: 'f'.repeat(64), waitMs: 1500 },
  );
  assert.equal(forged, null);
  assert.match(studio.output, /refused a message to the bridge: wrong token/);
  assert.doesNotMatch(studio.output, /f{64}/, 'a token is never written out');

  // Window "main" opens at 1400 x 900 and cannot be made smaller than 900 x 600.
  const opened = await studio.windowRect();
  assert.deepEqual([opened.width, opened.height], [1400, 900]);
  const shrunk = await studio.setWindowRect({ width: 500, height: 300 });
  assert.deepEqual([shrunk.width, shrunk.height], [900, 600]);
  await studio.setWindowRect({ width: 1400, height: 900 });

  await mkdir(artifactsDir, { recursive: true });
  const screenshot = await studio.screenshot();
  assert.deepEqual([...screenshot.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  await writeFile(join(artifactsDir, 'window-main.png'), screenshot);
});

test('the main frame stays on the page; embedded frames load but cannot call commands', { timeout }, async (t) => {
  const requests = [];
  const site = createServer((request, response) => {
    requests.push(request.url);
    response.setHeader('content-type', 'text/html');
    // A frame of another origin tries the bridge with a guessed token and reports what it can see.
    response.end(`<!doctype html><body>frame<script>
      window.webkit.messageHandlers.penmar.postMessage({ id: 1, cmd: 'list_projects', args: {}, token: '${'e'.repeat(64)}' });
      fetch('/seen?token=' + typeof window.__penmarToken);
    </script></body>`);
  });
  await new Promise((done) => site.listen(0, '127.0.0.1', done));
  t.after(() => site.close());
  const origin = `http://127.0.0.1:${site.address().port}`;

  const studio = await withStudio(t, await temporaryFolders(t));

  await studio.run(`const frame = document.createElement('iframe');
    frame.src = arguments[0] + '/frame';
    frame.onload = () => { window.embeddedFrameLoaded = true; };
    document.body.append(frame);`, [origin]);
  await studio.waitFor('return window.embeddedFrameLoaded', 'the embedded frame to load');
  for (let i = 0; i < 50 && !requests.includes('/seen?token=undefined'); ++i) await new Promise((r) => setTimeout(r, 100));
  assert.ok(requests.includes('/frame'), 'the embedded frame was loaded');
  assert.ok(requests.includes('/seen?token=undefined'), 'the embedded frame cannot see the token');
  assert.match(studio.output, /refused a message to the bridge: wrong token/);

  // Nothing replaces the page in the main frame: not another site, not a blank page, not a file.
  for (const target of [`${origin}/top`, 'about:blank', 'file:///etc/hostname', 'data:text/html,replaced', 'penmar://auth?code=1']) {
    await studio.run('window.stillHere = true; location.href = arguments[0];', [target]).catch(() => {});
    await new Promise((r) => setTimeout(r, 800));
    await studio.waitFor(`return location.href === ${JSON.stringify(pageUrl)} && document.querySelector('h1')`, `the page after ${target}`);
    assert.equal(await studio.url(), pageUrl, target);
  }

  // A link to the web with target _blank goes to the URL opener (whose permission comes later)
  // instead of opening anything in the window.
  const openerAnswer = studio.runAsync(`const done = arguments[0];
    const previous = window.__penmarResolve;
    window.__penmarResolve = (id, answer) => { if (id === 0) done(answer); else previous && previous(id, answer); };`);
  await studio.run(`const link = document.createElement('a');
    link.id = 'outside'; link.href = 'https://example.com/'; link.target = '_blank'; link.textContent = 'outside';
    document.body.prepend(link);`);
  await studio.click('#outside');
  assert.deepEqual(await openerAnswer, { err: 'Command plugin:opener|open_url not allowed by ACL' });
  assert.equal(await studio.url(), pageUrl);
});

test('closing waits for the page, ends the process, and local storage survives a restart', { timeout }, async (t) => {
  const folders = await temporaryFolders(t);
  const first = await withStudio(t, folders);
  await first.run(`localStorage.setItem('penmar-theme', 'light');
    window.__penmarBeforeClose = async () => {
      await new Promise((done) => setTimeout(done, 500));
      localStorage.setItem('saved-on-close', 'yes');
    };`);
  assert.deepEqual(await first.closeWindow(), { code: 0, signal: null });

  const second = await withStudio(t, folders);
  assert.deepEqual(await second.run(`return [localStorage.getItem('penmar-theme'), localStorage.getItem('saved-on-close')]`), [
    'light',
    'yes',
  ]);
  assert.ok(existsSync(join(folders.env.XDG_DATA_HOME, identifier, 'webview')), 'web storage lies in the data folder');

  // A page that never finishes cannot keep the window open. (The page keeps the promise reachable;
  // WebKit reports a promise that nothing can settle any more as an error at once.)
  await second.run(`window.__penmarBeforeClose = () => new Promise((resolve) => { window.neverResolved = resolve; });`);
  const started = Date.now();
  assert.deepEqual(await second.closeWindow(), { code: 0, signal: null });
  assert.ok(Date.now() - started < 10000);
  assert.match(second.output, /did not finish its work in time/);
});

test('without a display the program says so in one line and stops', async (t) => {
  const folders = await temporaryFolders(t);
  for (const [display, message] of [
    [undefined, 'Penmar Studio needs a graphical display: DISPLAY or WAYLAND_DISPLAY is not set.\n'],
    [':65000', 'Penmar Studio could not open the graphical display.\n'],
  ]) {
    const env = { ...process.env, ...folders.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    if (display) env.DISPLAY = display;
    const run = spawnSync(studioPath, [], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(run.status, 1, display);
    assert.equal(run.stderr, message, display);
  }
});
