// Runs the built page in headless Chromium against the real command handlers.
//
// One test host process (build/penmar-host) runs the native dispatcher and
// speaks JSON lines on stdin/stdout. A small HTTP server on 127.0.0.1 serves
// the built page and relays the page's calls to the host, and the page's
// bridge is pointed at that relay by an injected window.__penmarTransport.

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, resolve, sep } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

const repoRoot = fileURLToPath(new URL('../../', import.meta.url));
const relayPath = '/__penmar/call';

export const chromiumPath = '/usr/bin/chromium';
export const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// The error a host answered with. Its message is the exact text the writer
// would see.
export class HostError extends Error {
  constructor(cmd, text) {
    super(text);
    this.name = 'HostError';
    this.cmd = cmd;
  }
}

function hostPath() {
  return resolve(process.env.PENMAR_HOST ?? join(repoRoot, 'build/penmar-host'));
}

function pageDir() {
  return resolve(process.env.PENMAR_PAGE_DIR ?? join(repoRoot, 'build/page'));
}

// --- The test host ---------------------------------------------------------

function describeExit({ code, signal, error }) {
  if (error) return error.message;
  return signal ?? `code ${code}`;
}

function startHost({ home, callTimeoutMs }) {
  const path = hostPath();
  if (!existsSync(path)) {
    throw new Error(`Test host not found at ${path}: build it, or set PENMAR_HOST`);
  }
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    // The Documents folder is looked up through the user-dirs file under the
    // config home; pointing that into the temporary home keeps a test from
    // ever finding the real user's folders.
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
  };
  delete env.XDG_DOCUMENTS_DIR;

  const child = spawn(path, [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const waiting = new Map();
  const problems = [];
  let stderrTail = '';
  let nextId = 1;
  let exited = null;

  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderrTail = (stderrTail + chunk).slice(-4000);
    if (process.env.PENMAR_E2E_VERBOSE) process.stderr.write(chunk);
  });

  // Answers come in completion order, so each is matched to its call by id.
  createInterface({ input: child.stdout }).on('line', (line) => {
    if (line.trim() === '') return;
    let answer;
    try {
      answer = JSON.parse(line);
    } catch {
      problems.push(`host wrote a line that is not JSON: ${line.slice(0, 200)}`);
      return;
    }
    const entry = waiting.get(answer?.id);
    if (!entry) {
      problems.push(`host answered an id nobody is waiting for: ${line.slice(0, 200)}`);
      return;
    }
    waiting.delete(answer.id);
    clearTimeout(entry.timer);
    if (typeof answer.err === 'string') entry.resolve({ err: answer.err });
    else if ('ok' in answer) entry.resolve({ ok: answer.ok });
    else {
      problems.push(`host answer has neither ok nor err: ${line.slice(0, 200)}`);
      entry.resolve({ err: 'Malformed answer from the test host' });
    }
  });

  let markExited;
  const exitedPromise = new Promise((resolveExit) => {
    markExited = (how) => {
      if (exited) return;
      exited = how;
      const why = `Test host exited (${describeExit(how)}) before answering.\n${stderrTail}`;
      for (const [, entry] of waiting) {
        clearTimeout(entry.timer);
        entry.reject(new Error(why));
      }
      waiting.clear();
      resolveExit();
    };
  });
  let killedByUs = false;
  child.on('exit', (code, signal) => {
    // A crash is a fault even when no call was waiting to notice it.
    if (!killedByUs && (signal || code !== 0)) {
      problems.push(`host exited with ${signal ?? `code ${code}`}:\n${stderrTail}`);
    }
    markExited({ code, signal });
  });
  const started = new Promise((resolveStart, rejectStart) => {
    child.once('spawn', resolveStart);
    child.once('error', (error) => {
      markExited({ error });
      rejectStart(new Error(`Could not start the test host ${path}: ${error.message}`));
    });
  });
  child.stdin.on('error', () => {}); // reported through 'exit' instead

  // Sends one request and resolves with the raw answer, {ok} or {err}.
  function send(cmd, args = {}) {
    if (exited) {
      return Promise.reject(new Error(`Test host is not running (${describeExit(exited)}).\n${stderrTail}`));
    }
    const id = nextId++;
    return new Promise((resolveAnswer, reject) => {
      const timer = setTimeout(() => {
        waiting.delete(id);
        reject(new Error(`Test host gave no answer to ${cmd} within ${callTimeoutMs} ms`));
      }, callTimeoutMs);
      waiting.set(id, { resolve: resolveAnswer, reject, timer });
      child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  }

  // Closing stdin is the host's signal to finish; it gets a moment before
  // being stopped by force.
  async function stop() {
    if (!exited) {
      child.stdin.end();
      const timeout = (ms) => new Promise((r) => setTimeout(r, ms).unref());
      await Promise.race([exitedPromise, timeout(3000)]);
      killedByUs = true;
      if (!exited) child.kill('SIGTERM');
      await Promise.race([exitedPromise, timeout(3000)]);
      if (!exited) child.kill('SIGKILL');
      await exitedPromise;
    }
  }

  return { started, send, stop, problems };
}

// --- The page server and relay ---------------------------------------------

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.woff2': 'font/woff2',
  '.wasm': 'application/wasm',
};

async function readBody(request) {
  const chunks = [];
  for await (const chunk of request) chunks.push(chunk);
  return Buffer.concat(chunks).toString('utf8');
}

function startServer({ root, relay }) {
  const server = createServer(async (request, response) => {
    try {
      const url = new URL(request.url, 'http://127.0.0.1');
      if (url.pathname === relayPath) {
        if (request.method !== 'POST') {
          response.writeHead(405).end();
          return;
        }
        const { cmd, args } = JSON.parse(await readBody(request));
        const answer = await relay(cmd, args ?? {});
        response.writeHead(200, { 'content-type': 'application/json' });
        response.end(JSON.stringify(answer));
        return;
      }
      const relative = decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname);
      const file = resolve(root, `.${relative}`);
      if (!file.startsWith(root + sep) || !(await stat(file).catch(() => null))?.isFile()) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, {
        'content-type': contentTypes[extname(file)] ?? 'application/octet-stream',
        'cache-control': 'no-store',
      });
      response.end(await readFile(file));
    } catch (error) {
      response.writeHead(500, { 'content-type': 'text/plain' }).end(String(error?.message ?? error));
    }
  });
  return new Promise((resolveServer, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolveServer(server));
  });
}

// --- The browser -----------------------------------------------------------

// Runs in the page before its own scripts, so the bridge finds it on its
// first call.
function injectRelayTransport(path) {
  window.__penmarTransport = async (cmd, args) => {
    const response = await fetch(path, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ cmd, args }),
    });
    if (!response.ok) return { err: `Relay failed: HTTP ${response.status}` };
    return response.json();
  };
}

// The guided tour starts on a first run, and its card lies over the header.
// Tests that are not about it start as if the writer had taken it.
function markTourDone() {
  try {
    if (localStorage.getItem('penmar-tutorial-done') === null) localStorage.setItem('penmar-tutorial-done', '1');
  } catch {
    // A page without storage of its own, such as about:blank.
  }
}

function isLocalAddress(url) {
  if (!/^https?:|^wss?:/.test(url)) return true; // data:, blob:, about:
  const { hostname } = new URL(url);
  return hostname === 'localhost' || hostname === '[::1]' || /^127\.\d+\.\d+\.\d+$/.test(hostname);
}

/**
 * Starts the host, the page server and Chromium, and opens the page.
 *
 * Options:
 *   home          HOME for the host; a fresh temporary folder when omitted.
 *   open          open the page before returning (default true).
 *   callTimeoutMs how long one host call may take (default 60 s).
 *   firstRun      leave the guided tour to start as on a first run (default
 *                 false: the tour is marked as taken).
 *
 * Returns { page, context, url, home, call, send, relayed, pageErrors,
 * blockedRequests, close }. call(cmd, args) resolves with the result or
 * rejects with a HostError; send(cmd, args) gives the raw {ok}|{err}.
 * relayed lists every call the page made through the relay with its answer.
 */
export async function startHarness({ home, open = true, callTimeoutMs = 60_000, firstRun = false } = {}) {
  const temporary = [];
  const cleanups = [];
  let host;

  async function close() {
    while (cleanups.length > 0) {
      try {
        await cleanups.pop()();
      } catch {
        // Carry on so the remaining parts are still stopped.
      }
    }
    await Promise.all(temporary.map((dir) => rm(dir, { recursive: true, force: true })));
    if (host && host.problems.length > 0) {
      throw new Error(`The test host misbehaved:\n${host.problems.join('\n')}`);
    }
  }

  try {
    if (!home) {
      home = await mkdtemp(join(tmpdir(), 'penmar-home-'));
      temporary.push(home);
    }
    const root = pageDir();
    if (!existsSync(join(root, 'index.html'))) {
      throw new Error(`Built page not found in ${root}: run npm run build, or set PENMAR_PAGE_DIR`);
    }

    host = startHost({ home, callTimeoutMs });
    cleanups.push(() => host.stop());
    await host.started;

    const relayed = [];
    const server = await startServer({
      root,
      relay: async (cmd, args) => {
        const record = { cmd, args, answer: undefined };
        relayed.push(record);
        record.answer = await host.send(cmd, args).catch((error) => ({ err: error.message }));
        return record.answer;
      },
    });
    cleanups.push(
      () =>
        new Promise((resolveClose) => {
          server.closeAllConnections();
          server.close(() => resolveClose());
        }),
    );
    const url = `http://127.0.0.1:${server.address().port}/`;

    const userDataDir = await mkdtemp(join(tmpdir(), 'penmar-chromium-'));
    temporary.push(userDataDir);
    const context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: chromiumPath,
      headless: true,
      args: chromiumArgs,
      locale: 'en-US',
      timezoneId: 'UTC',
    });
    cleanups.push(() => context.close());

    // The page may only talk to this machine; anything else is a fault the
    // test should see rather than a request that silently times out.
    const blockedRequests = [];
    await context.route('**', (route) => {
      const requestUrl = route.request().url();
      if (isLocalAddress(requestUrl)) return route.continue();
      blockedRequests.push(requestUrl);
      return route.abort('blockedbyclient');
    });
    await context.addInitScript(injectRelayTransport, relayPath);
    if (!firstRun) await context.addInitScript(markTourDone);

    const page = context.pages()[0] ?? (await context.newPage());
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    if (open) await page.goto(url);

    async function call(cmd, args = {}) {
      const answer = await host.send(cmd, args);
      if ('err' in answer) throw new HostError(cmd, answer.err);
      return answer.ok;
    }

    return {
      page,
      context,
      url,
      home,
      call,
      send: host.send,
      relayed,
      pageErrors,
      blockedRequests,
      close,
    };
  } catch (error) {
    await close().catch(() => {});
    throw error;
  }
}
