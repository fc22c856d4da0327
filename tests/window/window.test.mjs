// Smoke test of the real window: penmar-studio under the test run's X display, its page served from
// the packed assets, its calls going through the real WebKit bridge to the real dispatcher.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, readFileSync, rmSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';

import { childrenOf, descriptorsOf } from './processes.mjs';
import {
  answerTo,
  hostAnswer,
  identifier,
  openStudio,
  postToBridge,
  saveArtifact,
  secondStart,
  studioPath,
  temporaryFolders,
} from './studio.mjs';

const pageUrl = 'penmar-app://localhost/index.html';
const timeout = 90000;

test('the window shows the packed page, and page calls reach the real commands', { timeout }, async (t) => {
  const folders = await temporaryFolders(t);
  const seeded = hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' });
  const studio = await openStudio(t, folders);

  // Served from the program's own scheme and origin, as a secure context.
  assert.equal(await studio.url(), pageUrl);
  const page = await studio.run(`return {
    title: document.title,
    label: document.querySelector('header span')?.textContent,
    script: document.querySelector('script[type="module"]')?.src,
    secure: window.isSecureContext,
    subtle: typeof crypto.subtle?.digest,
    uuid: crypto.randomUUID(),
  }`);
  assert.equal(page.title, 'Penmar Studio');
  assert.equal(page.label, 'Penmar Studio');
  assert.match(page.script, /^penmar-app:\/\/localhost\/assets\/index-[\w-]+\.js$/);
  assert.equal(page.secure, true);
  assert.equal(page.subtle, 'function');
  assert.match(page.uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

  // The page's own first calls (list_projects, then open_project) came back through the bridge: it
  // shows the project the dispatcher holds in this home.
  const expected = hostAnswer(folders, 'list_projects');
  assert.deepEqual(expected, { ok: [seeded.ok] });
  assert.equal(await studio.run(`return document.querySelector('#tut-sidebar button')?.textContent`), 'The Salt Road');
  assert.deepEqual(
    await studio.run(`return [...document.querySelectorAll('#tut-sidebar [data-chapter-id]')].map((row) => row.dataset.chapterId)`),
    seeded.ok.chapters.map((chapter) => chapter.id),
  );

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

  // Facility calls pass the permission table of window "main" first.
  for (const [id, cmd, args, answer] of [
    [900010, 'plugin:window|set_title', { value: 'Hijacked' }, { err: 'Command plugin:window|set_title not allowed by ACL' }],
    [900011, 'plugin:updater|download', { rid: 1 }, { err: 'Command plugin:updater|download not allowed by ACL' }],
    [900012, 'plugin:process|exit', { code: 0 }, { err: 'Command plugin:process|exit not allowed by ACL' }],
    [900013, 'plugin:Opener|open_url', { url: 'https://example.com/' }, { err: 'Command plugin:Opener|open_url not allowed by ACL' }],
    [900014, 'plugin:opener|open_url', { url: 'file:///etc/hostname' }, { err: 'Not allowed to open url file:///etc/hostname' }],
    [900015, 'plugin:deep-link|get_current', {}, { ok: null }],
    [900016, 'plugin:opener|open_url', { url: 'https://example.com/from-page' }, { ok: null }],
  ]) {
    assert.deepEqual(await postToBridge(studio, { id, cmd, args }), answer, cmd);
  }
  await studio.waitFor(`return document.title === 'Penmar Studio'`, 'the title to stay');
  for (let i = 0; i < 100 && !(await folders.opened()).includes('from-page'); ++i) await new Promise((r) => setTimeout(r, 50));
  assert.equal(await folders.opened(), 'https://example.com/from-page\n', 'the address went to the default application');

  // Without this run's token nothing is answered and nothing runs.
  const forged = await postToBridge(
    studio,
    { id: 900004, cmd: 'create_project', args: { title: 'Forged', genre: '' } },
    { token: 'f'.repeat(64), waitMs: 1500 },
  );
  assert.equal(forged, null);
  assert.match(studio.output, /refused a message to the bridge: wrong token/);
  assert.doesNotMatch(studio.output, /f{64}/, 'a token is never written out');

  // Window "main" opens at 1400 x 900 and cannot be made smaller than 900 x 600. The screenshot
  // shows it as it opened.
  const opened = await studio.windowRect();
  assert.deepEqual([opened.width, opened.height], [1400, 900]);
  const screenshot = await saveArtifact(studio, 'window-main.png');
  assert.deepEqual([...screenshot.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

  const shrunk = await studio.setWindowRect({ width: 500, height: 300 });
  assert.deepEqual([shrunk.width, shrunk.height], [900, 600]);
  await studio.setWindowRect({ width: 1400, height: 900 });
});

test('the main frame stays on the page; embedded frames load but cannot call commands', { timeout }, async (t) => {
  const requests = [];
  const site = createServer((request, response) => {
    requests.push(request.url);
    response.setHeader('content-type', 'text/html');
    // A frame of another origin looks for the bridge, tries a name it might have, and reports
    // what it can see.
    response.end(`<!doctype html><body>frame<script>
      const handlers = window.webkit.messageHandlers;
      let posted = 'yes';
      try {
        handlers.penmar.postMessage({ id: 1, cmd: 'list_projects', args: {}, token: '${'e'.repeat(64)}' });
      } catch {
        posted = 'no';
      }
      fetch('/seen?token=' + typeof window.__penmarToken + '&handlers=' + Object.keys(handlers).length + '&posted=' + posted);
    </script></body>`);
  });
  await new Promise((done) => site.listen(0, '127.0.0.1', done));
  t.after(() => site.close());
  const origin = `http://127.0.0.1:${site.address().port}`;

  // With a project there is no New Project dialog lying over the link clicked below.
  const folders = await temporaryFolders(t);
  hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' });
  const studio = await openStudio(t, folders);

  await studio.run(`const frame = document.createElement('iframe');
    frame.src = arguments[0] + '/frame';
    frame.onload = () => { window.embeddedFrameLoaded = true; };
    document.body.append(frame);`, [origin]);
  await studio.waitFor('return window.embeddedFrameLoaded', 'the embedded frame to load');
  const seen = '/seen?token=undefined&handlers=0&posted=no';
  for (let i = 0; i < 50 && !requests.some((url) => url.startsWith('/seen')); ++i) await new Promise((r) => setTimeout(r, 100));
  assert.ok(requests.includes('/frame'), 'the embedded frame was loaded');
  assert.deepEqual(requests.filter((url) => url.startsWith('/seen')), [seen], 'the frame sees neither the token nor a handler');
  assert.doesNotMatch(studio.output, /refused a message to the bridge/, 'nothing of the frame reached the program');

  // Nothing replaces the page in the main frame: not another site, not a blank page, not a file.
  for (const target of [`${origin}/top`, 'about:blank', 'file:///etc/hostname', 'data:text/html,replaced', 'penmar://auth?code=1']) {
    await studio.run('window.stillHere = true; location.href = arguments[0];', [target]).catch(() => {});
    await new Promise((r) => setTimeout(r, 800));
    await studio.waitFor(`return location.href === ${JSON.stringify(pageUrl)} && document.querySelector('header')`, `the page after ${target}`);
    assert.equal(await studio.url(), pageUrl, target);
  }

  // A link to the web with target _blank goes to the URL opener, which hands it to the default
  // browser, instead of opening anything in the window.
  const openerAnswer = answerTo(studio, 0);
  await studio.run(`const link = document.createElement('a');
    link.id = 'outside'; link.href = 'https://example.com/'; link.target = '_blank'; link.textContent = 'outside';
    link.style.cssText = 'position: fixed; top: 0; left: 0; z-index: 2147483647';
    document.body.prepend(link);`);
  await studio.click('#outside');
  assert.deepEqual(await openerAnswer, { ok: null });
  assert.equal(await studio.url(), pageUrl);
  for (let i = 0; i < 100 && !(await folders.opened()); ++i) await new Promise((r) => setTimeout(r, 50));
  assert.equal(await folders.opened(), 'https://example.com/\n');
});

test('a link given to the first start is the current one; later starts hand their links to the page', { timeout }, async (t) => {
  const folders = await temporaryFolders(t);
  const first = 'penmar://auth?access_token=first.token&refresh_token=r1';
  const studio = await openStudio(t, folders, [first]);
  const current = await postToBridge(studio, { id: 900020, cmd: 'plugin:deep-link|get_current', args: {} });
  assert.deepEqual(current, { ok: [first] });
  // Every local user can read a process's command line, and the link carries the service's tokens:
  // once read, the arguments are cleared from it, and only the program's name is left.
  const commandLine = readFileSync(`/proc/${studio.pid}/cmdline`, 'latin1');
  assert.deepEqual(commandLine.split('\0').filter(Boolean), [studioPath]);

  // Everything the native side sends the page is recorded in the page.
  await studio.run(`window.receivedEvents = [];
    const deliver = window.__penmarEvent;
    window.__penmarEvent = (event, payload) => { window.receivedEvents.push([event, payload]); deliver?.(event, payload); };`);

  const link = 'penmar://auth?access_token=second.token&refresh_token=r2';
  const started = secondStart(folders, [link, '--verbose', 'PENMAR://ignored', 'penmar://auth?x=1|2']);
  assert.equal(started.status, 0, started.stderr);
  assert.equal(started.stderr, '');
  assert.equal(started.stdout, '');
  const received = await studio.waitFor('return window.receivedEvents.length && window.receivedEvents', 'the hand-off');
  assert.deepEqual(received, [['deep-link://new-url', [link, 'penmar://auth?x=1|2']]]);

  // A start without links only brings the window forward: nothing reaches the page.
  assert.equal(secondStart(folders, []).status, 0);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await studio.run('return window.receivedEvents.length'), 1);

  // The first start's link stays the current one, and no link is ever written out.
  assert.deepEqual(await postToBridge(studio, { id: 900021, cmd: 'plugin:deep-link|get_current', args: {} }), { ok: [first] });
  assert.doesNotMatch(studio.output, /token/);
});

// Asks the program to restart and waits until the program started again holds the instance: a
// later start hands over to it and ends. The call itself does not come back, since the process
// image is replaced.
async function restart(studio, folders, id) {
  assert.equal(await postToBridge(studio, { id, cmd: 'plugin:process|restart', args: {} }, { waitMs: 1500 }).catch(() => null), null);
  let handedOver = null;
  for (let i = 0; i < 50 && handedOver?.status !== 0 && studio.exit === null; ++i) {
    await new Promise((r) => setTimeout(r, 200));
    handedOver = secondStart(folders, []);
  }
  assert.equal(studio.exit, null, studio.output);
  assert.equal(handedOver.status, 0, handedOver.stderr);
  assert.doesNotMatch(studio.output, /could not be started again/);
}

// Waits until `check` holds, looking every 100 ms for at most `timeoutMs`.
async function until(check, what, timeoutMs = 20000) {
  for (const end = Date.now() + timeoutMs; !check(); await new Promise((r) => setTimeout(r, 100)))
    if (Date.now() > end) throw new Error(`Timed out waiting for ${what}`);
}

test('a restart lets the page finish, and the program started again is the running instance', { timeout }, async (t) => {
  const folders = await temporaryFolders(t);
  const studio = await openStudio(t, folders, ['penmar://auth?access_token=only.first.run']);
  await studio.run(`window.__penmarBeforeClose = async () => { localStorage.setItem('saved-before-restart', 'yes'); };`);
  await restart(studio, folders, 900030);
  // The same process runs on as the program started again, without the first run's arguments (its
  // only argument, the restart's mark, is cleared as every argument is).
  const commandLine = readFileSync(`/proc/${studio.pid}/cmdline`, 'utf8');
  assert.ok(commandLine.startsWith(`${studioPath}\0`), commandLine);
  assert.equal(commandLine.slice(studioPath.length).replace(/\0/g, ''), '', 'no argument left readable');

  // The page's before-close work ran before the restart: what it stored is there in the next run.
  await new Promise((r) => setTimeout(r, 1500));
  await studio.kill();
  const next = await openStudio(t, folders);
  assert.equal(await next.run(`return localStorage.getItem('saved-before-restart')`), 'yes');
});

test('a restart takes no connection of the run before along, and that run\'s web processes are waited for', { timeout }, async (t) => {
  // A database that answers the heartbeat and holds every other request: the connection of a
  // request waiting in the first run stays open for as long as any process holds it.
  const connections = new Map();
  const database = createServer((request, response) => {
    if (request.url === '/api/v2/heartbeat') response.end('{}');
  });
  database.on('connection', (socket) => {
    connections.set(socket, 'open');
    socket.once('close', () => connections.set(socket, 'closed'));
  });
  await new Promise((done) => database.listen(0, '127.0.0.1', done));
  t.after(() => {
    for (const socket of connections.keys()) socket.destroy();
    database.close();
  });
  const folders = await temporaryFolders(t);
  const studio = await openStudio(t, folders, [], { chromaUrl: `http://127.0.0.1:${database.address().port}` });
  const query = { payload: { cursor_context: 'Mara waits at the harbour.', n_results: 5 } };
  for (let id = 900040; id < 900044; ++id) await postToBridge(studio, { id, cmd: 'query_bible', args: query }, { waitMs: 100 });
  await until(() => [...connections.values()].filter((state) => state === 'open').length >= 4, 'the requests to wait on the database');
  const firstRun = [...connections.keys()];
  const firstChildren = childrenOf(studio.pid).map((child) => child.pid);
  assert.ok(firstChildren.length >= 2, "WebKit's network and web processes run");

  await restart(studio, folders, 900045);

  // Every connection of the first run closes: neither the program started again nor its new web
  // processes hold one.
  await until(() => firstRun.every((socket) => connections.get(socket) === 'closed'), "the first run's connections to close");
  // The first run's web processes have ended and were waited for: none stays behind as a zombie.
  await until(
    () => !childrenOf(studio.pid).some((child) => firstChildren.includes(child.pid)),
    `the first run's web processes to be gone: ${JSON.stringify(childrenOf(studio.pid))}`,
  );
  // Once it has web processes of its own, the program started again holds no socket a program it
  // starts would inherit (its web processes are started that way), beyond what this test's own
  // process handed it. WebKit and GLib keep a few files of their own open without close-on-exec
  // (/dev/urandom, /proc/meminfo); those are theirs, and the restart closes them.
  await until(
    () => childrenOf(studio.pid).filter((child) => !firstChildren.includes(child.pid)).length >= 2,
    'the web processes of the program started again',
  );
  const handed = descriptorsOf(process.pid, { inheritable: true });
  const sockets = [...descriptorsOf(studio.pid, { inheritable: true })].filter(
    ([fd, target]) => target.startsWith('socket:') && handed.get(fd) !== target,
  );
  assert.deepEqual(sockets, []);
});

test('a restart passes no descriptor the run before held without close-on-exec to the program started again', { timeout }, async (t) => {
  // Descriptor 3 stands for what libraries open without close-on-exec (WebKit's and GLib's files,
  // libcurl's wake-up sockets): the program's end of a pipe whose other end this test reads.
  const folders = await temporaryFolders(t);
  const studio = await openStudio(t, folders, [], { handedPipe: true });
  const handed = descriptorsOf(studio.pid, { inheritable: true }).get(3);
  assert.match(handed ?? '', /^(socket|pipe):/);
  let pipeEnded = false;
  studio.handedPipe.on('end', () => (pipeEnded = true)).resume();

  await restart(studio, folders, 900050);

  // Neither the program started again nor any process it starts holds the run before's end.
  await until(() => pipeEnded, 'the program started again to hold no end of the pipe');
  assert.notEqual(descriptorsOf(studio.pid).get(3), handed);
});

test('a restart that cannot start the program again leaves it the running instance', { timeout }, async (t) => {
  // The program's file is gone when the restart comes, as after an update that failed half-way or a
  // package that was removed.
  const folders = await temporaryFolders(t);
  const program = join(folders.home, 'penmar-studio');
  copyFileSync(studioPath, program);
  const studio = await openStudio(t, folders, [], { program });
  rmSync(program);
  const answer = await postToBridge(studio, { id: 900055, cmd: 'plugin:process|restart', args: {} }, { waitMs: 30000 });
  assert.match(answer?.err ?? '', /^the program could not be started again: No such file or directory/);

  // It still holds its data folder: a later start hands its link over instead of running beside it.
  await studio.run(`window.receivedEvents = [];
    const deliver = window.__penmarEvent;
    window.__penmarEvent = (event, payload) => { window.receivedEvents.push([event, payload]); deliver?.(event, payload); };`);
  const link = 'penmar://auth?after=failed-restart';
  const started = secondStart(folders, [link]);
  assert.equal(started.status, 0, started.stderr);
  assert.deepEqual(await studio.waitFor('return window.receivedEvents.length && window.receivedEvents', 'the hand-off'), [
    ['deep-link://new-url', [link]],
  ]);
  assert.equal(studio.exit, null);
});

test('closing waits for the page, ends the process, and local storage survives a restart', { timeout }, async (t) => {
  const folders = await temporaryFolders(t);
  const first = await openStudio(t, folders);
  await first.run(`localStorage.setItem('penmar-theme', 'light');
    window.__penmarBeforeClose = async () => {
      await new Promise((done) => setTimeout(done, 500));
      localStorage.setItem('saved-on-close', 'yes');
    };`);
  assert.deepEqual(await first.closeWindow(), { code: 0, signal: null });

  const second = await openStudio(t, folders);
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
