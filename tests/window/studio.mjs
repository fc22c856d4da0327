// Starts the real penmar-studio window under the display of the test run and drives it through
// WebKit's own WebDriver (WebKitWebDriver from Debian's webkit2gtk-driver).
//
// The program lets WebDriver in only when PENMAR_TEST_AUTOMATION=1 is set (never in a release build);
// WEBKIT_INSPECTOR_SERVER is WebKit's own switch for the address WebDriver connects to.

import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chapterDocument } from '../e2e/projectFiles.mjs';

const repoRoot = fileURLToPath(new URL('../../', import.meta.url));

export const studioPath = resolve(process.env.PENMAR_STUDIO ?? join(repoRoot, 'build/src/platform/penmar-studio'));
export const hostPath = resolve(process.env.PENMAR_HOST ?? join(repoRoot, 'build/penmar-host'));
export const artifactsDir = resolve(process.env.PENMAR_ARTIFACTS ?? join(repoRoot, 'build/test-artifacts'));
// The window manager's close button, for a display that has no window manager.
const closeWindowPath = resolve(process.env.PENMAR_CLOSE_WINDOW ?? join(repoRoot, 'build/tests/doubles/close_window'));

// The identifier this build was made with names the data folder.
export const identifier = readFileSync(join(repoRoot, 'build/generated/penmar/build_settings.hpp'), 'utf8').match(
  /identifier = "([^"]+)"/,
)[1];

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// The programs started in each temporary home, stopped before the home is removed.
const programsStartedIn = new WeakMap();

// WebDriver's codes of the keys that have no character of their own.
const webDriverKeys = {
  Control: '\uE009',
  Shift: '\uE008',
  Alt: '\uE00A',
  Enter: '\uE007',
  Escape: '\uE00C',
  Tab: '\uE004',
  Backspace: '\uE003',
  End: '\uE010',
  Home: '\uE011',
  F11: '\uE03B',
};

function buttonNamed(text) {
  if (text.includes('"')) throw new Error(`No quotes in button texts: ${text}`);
  return { using: 'xpath', value: `//button[normalize-space(.)="${text}"]` };
}

export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// A fresh home with the XDG folders inside it, so nothing touches the real user's data. Its
// runtime folder keeps the single instance of each test apart. The desktop of this home opens web
// and mail addresses and folders with a recorder that writes down what it was given, so no browser
// or file manager starts, and it has no session bus of its own, so nothing reaches the user's.
export async function temporaryHome() {
  const home = await mkdtemp(join(tmpdir(), 'penmar-window-'));
  const env = {
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(home, 'run'),
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(home, 'no-session-bus')}`,
  };
  await mkdir(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  await mkdir(join(env.XDG_DATA_HOME, 'applications'), { recursive: true });
  await mkdir(env.XDG_CONFIG_HOME, { recursive: true });
  const opened = join(home, 'opened.txt');
  const recorder = join(home, 'recorder');
  await writeFile(recorder, `#!/bin/sh\nfor argument in "$@"; do printf '%s\\n' "$argument"; done >> '${opened}'\n`);
  await chmod(recorder, 0o755);
  await writeFile(
    join(env.XDG_DATA_HOME, 'applications/penmar-test-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;inode/directory;\n`,
  );
  await writeFile(
    join(env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=penmar-test-recorder.desktop\n' +
      'x-scheme-handler/http=penmar-test-recorder.desktop\nx-scheme-handler/mailto=penmar-test-recorder.desktop\n' +
      'inode/directory=penmar-test-recorder.desktop\n',
  );
  const programs = new Set();
  const folders = {
    home,
    env,
    // The addresses the desktop was asked to open, one a line.
    opened: () => readFile(opened, 'utf8').catch(() => ''),
    // The programs started here are stopped first, or they keep writing into the folder being
    // removed. WebKit's GPU process may still be writing its shader cache for a moment after the
    // window closes.
    remove: async () => {
      for (const program of programs) await program.kill();
      await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    },
  };
  programsStartedIn.set(folders, programs);
  return folders;
}

// Starts the program once more in `folders`, without a display, as the system does for a link, and
// waits for it to end.
export function secondStart(folders, args) {
  const env = cleanEnvironment(folders.env);
  delete env.DISPLAY;
  return spawnSync(studioPath, args, { env, encoding: 'utf8', timeout: 20000 });
}

function cleanEnvironment(extra) {
  const env = { ...process.env, ...extra };
  delete env.XDG_DOCUMENTS_DIR;
  delete env.WAYLAND_DISPLAY;
  return env;
}

// The answer the real dispatcher gives for one call in `folders`, through the test host.
export function hostAnswer(folders, cmd, args = {}) {
  const run = spawnSync(hostPath, [], {
    env: cleanEnvironment(folders.env),
    input: `${JSON.stringify({ id: 1, cmd, args })}\n`,
    encoding: 'utf8',
    timeout: 20000,
  });
  if (run.status !== 0) throw new Error(`penmar-host failed: ${run.stderr}`);
  const { ok, err } = JSON.parse(run.stdout.trim());
  return err === undefined ? { ok } : { err };
}

// Makes the project "The Salt Road" in `folders`, its first chapter holding `paragraphs`, and
// returns the project.
export function projectWithChapter(folders, ...paragraphs) {
  const project = hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' }).ok;
  hostAnswer(folders, 'save_chapter', {
    projectId: project.id,
    chapterId: project.chapters[0].id,
    content: chapterDocument(...paragraphs),
    wordCount: paragraphs.join(' ').split(/\s+/).filter((word) => word !== '').length,
  });
  return project;
}

class WebDriverError extends Error {}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const { value } = await response.json();
  if (!response.ok) throw new WebDriverError(`${method} ${path}: ${value?.error}: ${value?.message}`);
  return value;
}

// Starts the program in `folders` with `args` and a WebDriver session on its window. `program`
// starts another WebKitGTK program that lets WebDriver in the same way (the benchmark's peer);
// `attachAfterMs` leaves the start alone for that long before WebDriver connects, so a measured
// start does not share the machine with the driver. `chromaUrl` points the Story Bible commands at a
// database of the test's own. `handedPipe` gives the program one end of a pipe as descriptor 3,
// without close-on-exec, as a launcher that leaks a descriptor would; the test keeps the other end
// as `studio.handedPipe`, which ends once no process holds the program's end.
export async function startStudio(folders, args = [], { program = studioPath, attachAfterMs = 0, chromaUrl, handedPipe = false } = {}) {
  const inspectorPort = await freePort();
  const driverPort = await freePort();
  const startedAt = Date.now();
  const app = spawn(program, args, {
    env: cleanEnvironment({
      ...folders.env,
      // The run's own Chroma server, or an address where none answers: never a server the user
      // runs on this machine.
      PENMAR_CHROMA_URL: chromaUrl ?? (process.env.PENMAR_CHROMA_URL || `http://127.0.0.1:${await freePort()}`),
      PENMAR_TEST_AUTOMATION: '1',
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
    }),
    stdio: handedPipe ? ['ignore', 'pipe', 'pipe', 'pipe'] : ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  app.stdout.setEncoding('utf8').on('data', (chunk) => (output += chunk));
  app.stderr.setEncoding('utf8').on('data', (chunk) => (output += chunk));
  const exited = new Promise((done) => app.once('exit', (code, signal) => done({ code, signal })));
  let exit = null;
  exited.then((how) => (exit = how));

  if (attachAfterMs) await sleep(attachAfterMs);
  let driver = null;
  let driverOutput = '';
  const startDriver = () => {
    driver = spawn('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], {
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    driver.stderr.setEncoding('utf8').on('data', (chunk) => (driverOutput += chunk));
  };
  startDriver();
  const base = `http://127.0.0.1:${driverPort}`;

  async function stopDriver() {
    if (driver.exitCode === null && driver.signalCode === null) {
      driver.kill('SIGTERM');
      await new Promise((done) => driver.once('exit', done));
    }
  }

  // The window's inspector server comes up with the event loop; until then the session is refused.
  async function openSession() {
    let session = null;
    for (let attempt = 0; attempt < 100 && !session; ++attempt) {
      if (exit) break;
      try {
        session = await request(base, 'POST', '/session', { capabilities: { alwaysMatch: {} } });
      } catch {
        await sleep(200);
      }
    }
    if (!session) {
      await stopDriver();
      app.kill('SIGKILL');
      throw new Error(`No WebDriver session on penmar-studio.\nprogram: ${output}\ndriver: ${driverOutput}`);
    }
    path = `/session/${session.sessionId}`;
    // A script may wait longer than WebDriver's 30 s for an answer of the program (a bridge call on a
    // busy machine); each waiting script has its own time limit.
    await request(base, 'POST', `${path}/timeouts`, { script: 180000 });
  }
  let path = '';
  await openSession();
  // A CSS selector, or a WebDriver locator such as { using: 'xpath', value }.
  const find = (selector) =>
    request(base, 'POST', `${path}/element`, typeof selector === 'string' ? { using: 'css selector', value: selector } : selector);
  // The id of that element, for the element's own commands.
  const findElement = async (selector) => Object.values(await find(selector))[0];

  // Waits for the program to end after its window was asked to close. The timer is cleared once it
  // has ended, so it does not keep the test run alive.
  async function waitForEnd(timeoutMs) {
    let timer;
    const how = await Promise.race([exited, new Promise((done) => (timer = setTimeout(() => done(null), timeoutMs)))]);
    clearTimeout(timer);
    await stopDriver();
    if (!how) {
      app.kill('SIGKILL');
      throw new Error(`penmar-studio did not end within ${timeoutMs} ms of closing its window.\n${output}`);
    }
    return how;
  }

  const studio = {
    startedAt,
    pid: app.pid,
    handedPipe: handedPipe ? app.stdio[3] : null,
    get output() {
      return output;
    },
    get exit() {
      return exit;
    },
    exited,
    // WebDriver ends its session when the page's web process ends, and takes no other from the
    // same driver; this starts a driver and a session anew on the window.
    newSession: async () => {
      await stopDriver();
      startDriver();
      await openSession();
    },
    run: (script, args = []) => request(base, 'POST', `${path}/execute/sync`, { script, args }),
    // The script's last argument is the callback that ends it.
    runAsync: (script, args = []) => request(base, 'POST', `${path}/execute/async`, { script, args }),
    url: () => request(base, 'GET', `${path}/url`),
    windowRect: () => request(base, 'GET', `${path}/window/rect`),
    setWindowRect: (rect) => request(base, 'POST', `${path}/window/rect`, rect),
    // The page is given two frames to paint what its document already shows.
    screenshot: async () => {
      await request(base, 'POST', `${path}/execute/async`, {
        script: 'requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))',
        args: [],
      });
      return Buffer.from(await request(base, 'GET', `${path}/screenshot`), 'base64');
    },
    // The WebDriver reference of the first element `selector` finds, for actions that start at it.
    find,
    // Input as the writer gives it: W3C action sequences of keys and the pointer.
    perform: (actions) => request(base, 'POST', `${path}/actions`, { actions }),
    click: async (selector) => {
      await request(base, 'POST', `${path}/element/${await findElement(selector)}/click`, {});
    },
    // Clicks the button whose whole text is `text`, as the writer would.
    clickButton: async (text) => {
      await request(base, 'POST', `${path}/element/${await findElement(buttonNamed(text))}/click`, {});
    },
    // Types `text` into the element (focusing it first), key by key through the window.
    type: async (selector, text) => {
      await request(base, 'POST', `${path}/element/${await findElement(selector)}/value`, { text });
    },
    // Types `text` key by key into whatever has the focus, leaving the caret where it is.
    // No key name is a single character, so each character is a key of its own.
    typeKeys: (text) => studio.pressKeys(...[...text].map((key) => [key])),
    // Presses keys one chord after another in the focused element: pressKeys(['Control', 'b'], ['End']).
    pressKeys: async (...chords) => {
      const actions = [];
      for (const chord of chords) {
        for (const key of chord) actions.push({ type: 'keyDown', value: webDriverKeys[key] ?? key });
        for (const key of [...chord].reverse()) actions.push({ type: 'keyUp', value: webDriverKeys[key] ?? key });
      }
      await request(base, 'POST', `${path}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions }] });
      await request(base, 'DELETE', `${path}/actions`);
    },
    // Waits until `script` returns a truthy value and returns it.
    waitFor: async (script, what, timeoutMs = 15000) => {
      const end = Date.now() + timeoutMs;
      for (;;) {
        const value = await studio.run(script).catch(() => null);
        if (value) return value;
        if (Date.now() > end) throw new Error(`Timed out waiting for ${what}.\nprogram: ${output}`);
        await sleep(100);
      }
    },
    // Closes the window through WebDriver and waits for the process to end by itself.
    closeWindow: async (timeoutMs = 15000) => {
      await request(base, 'DELETE', `${path}/window`).catch(() => {});
      return waitForEnd(timeoutMs);
    },
    // Closes the window as the window manager does for its close button, and waits for the process
    // to end by itself.
    closeAsWindowManager: async (timeoutMs = 15000) => {
      const asked = spawnSync(closeWindowPath, [String(app.pid)], { env: process.env, encoding: 'utf8', timeout: 10000 });
      if (asked.status !== 0) throw new Error(`The window could not be asked to close: ${asked.stderr}`);
      return waitForEnd(timeoutMs);
    },
    // Ends everything by force (for cleanup after a failure).
    kill: async () => {
      await stopDriver();
      if (!exit) {
        app.kill('SIGKILL');
        await exited;
      }
    },
  };
  programsStartedIn.get(folders)?.add(studio);
  return studio;
}

// Page-side helper: `awaitAnswer(id, waitMs, done)` calls `done` with the native side's answer to
// `id`, or with null when none comes within `waitMs`. The page puts its own resolver back in place on
// each of its calls, so the answers to a test's ids are taken out in front of whichever resolver the
// page holds by then.
const awaitAnswerScript = `
  if (!window.__penmarTestAnswers) {
    const waiting = new Map();
    let pageResolve = window.__penmarResolve;
    Object.defineProperty(window, '__penmarResolve', {
      configurable: true,
      get: () => (id, answer) => {
        const take = waiting.get(id);
        if (!take) return pageResolve?.(id, answer);
        waiting.delete(id);
        take(answer);
      },
      set: (resolve) => { pageResolve = resolve; },
    });
    window.__penmarTestAnswers = waiting;
  }
  const awaitAnswer = (id, waitMs, done) => {
    const timer = setTimeout(() => { window.__penmarTestAnswers.delete(id); done(null); }, waitMs);
    window.__penmarTestAnswers.set(id, (answer) => { clearTimeout(timer); done(answer); });
  };`;

// Posts one message to the bridge's handler as the page's own code would (or with another token in
// the message) and waits for its answer, or resolves with null when none comes within `waitMs`.
export function postToBridge(studio, message, { token, waitMs = 10000 } = {}) {
  return studio.runAsync(
    `const [message, token, waitMs, done] = arguments;
     ${awaitAnswerScript}
     awaitAnswer(message.id, waitMs, done);
     const handler = window.webkit.messageHandlers['penmar-' + window.__penmarToken];
     handler.postMessage({ ...message, token: token ?? window.__penmarToken });`,
    [message, token ?? null, waitMs],
  );
}

// The answer to a call with `id` that the page is about to make (or null after `waitMs`); awaited
// once the page has made it.
export function answerTo(studio, id, { waitMs = 10000 } = {}) {
  return studio.runAsync(`const [id, waitMs, done] = arguments; ${awaitAnswerScript} awaitAnswer(id, waitMs, done);`, [id, waitMs]);
}

// A temporary home for one test, removed when the test ends.
export async function temporaryFolders(t) {
  const folders = await temporaryHome();
  t.after(() => folders.remove());
  return folders;
}

// True once the page shows the outcome of its first command: the chapters of the newest project,
// or the New Project dialog when there is none.
export const firstCommandShown = `return document.querySelector('#tut-sidebar [data-chapter-id]')
  || [...document.querySelectorAll('h2')].some((heading) => heading.textContent === 'New Project')`;

// Starts the program in `folders` for one test and waits for the outcome of the page's first command.
export async function openStudio(t, folders, args = [], options = {}) {
  const studio = await startStudio(folders, args, options);
  t.after(() => studio.kill());
  await studio.waitFor(firstCommandShown, 'the page to show the outcome of its first command');
  return studio;
}

// Saves what the window shows now under `name` among the run's artifacts, and returns the PNG.
export async function saveArtifact(studio, name) {
  await mkdir(artifactsDir, { recursive: true });
  const screenshot = await studio.screenshot();
  await writeFile(join(artifactsDir, name), screenshot);
  return screenshot;
}

// A first start shows the guided tour over the frame after a moment; the writer skips it. A page
// busy with a long chapter may still be moving the tour when the click lands, so the writer clicks
// Skip again while it shows.
// Waits until `check()` (which may be async) holds, looking every 50 ms.
export async function waitUntil(check, what, timeoutMs = 30000) {
  for (const end = Date.now() + timeoutMs; !(await check()); ) {
    if (Date.now() > end) throw new Error(`Timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 50));
  }
}

export async function skipTour(studio, timeoutMs = 15000) {
  const skipShown = `return [...document.querySelectorAll('button')].some((button) => button.textContent.trim() === 'Skip')`;
  const done = `return localStorage.getItem('penmar-tutorial-done') === '1'`;
  await studio.waitFor(skipShown, 'the guided tour', timeoutMs);
  for (const end = Date.now() + timeoutMs; !(await studio.run(done)); ) {
    if (Date.now() > end) throw new Error(`Timed out waiting for the tour to be done.\nprogram: ${studio.output}`);
    if (await studio.run(skipShown)) await studio.clickButton('Skip').catch(() => {});
    await sleep(500);
  }
}
