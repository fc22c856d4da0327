// A loopback stand-in for the AI proxy service.
//
// It checks every request the way the real service must be able to trust it
// (method, path, content type, a compact body in the agreed key order, a
// fresh time stamp and the HMAC signature over the exact bytes received) and
// answers from a script: per task, a queue of plain answers, streamed answers
// (whose chunks may split lines or characters, end early, or never end) and
// bare status answers such as 429. Requests it refuses are answered 400/401
// and listed in `rejections`, so a test sees what was wrong with them.

import { createHmac, timingSafeEqual } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

const tasks = new Set(['chat', 'brainstorm', 'extract', 'analyze_style', 'summarize_session']);
const roles = new Set(['system', 'user', 'assistant']);
const corsHeaders = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'POST',
  'access-control-allow-headers': 'content-type, x-app-ts, x-app-sig',
  'access-control-max-age': '600',
};

// The settings a development build used, as vite.config.ts left them for
// test doubles: { aiProxyUrl, aiSigningKey }.
export function readPageSettings(path = resolve(repoRoot, 'build/page-settings.json')) {
  const settings = JSON.parse(readFileSync(path, 'utf8'));
  return { aiProxyUrl: settings.VITE_AI_PROXY_URL, aiSigningKey: settings.VITE_AI_SIGNING_KEY };
}

// --- Answers ----------------------------------------------------------------

export function plainAnswer(content) {
  return { kind: 'plain', body: JSON.stringify({ choices: [{ message: { role: 'assistant', content } }] }) };
}

// A plain answer whose body is given as it is, for answers that are not the
// usual shape.
export function rawAnswer(body, status = 200) {
  return { kind: 'plain', body, status };
}

export function statusAnswer(status, body = '') {
  return { kind: 'plain', body, status };
}

export function sseLine(content) {
  return `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n`;
}

export const sseDone = 'data: [DONE]\n';

// chunks: strings or Buffers written one after another as they are (so a
// test decides where lines and characters are split), or { wait: promise },
// which holds the stream until the promise settles.
// end: 'close' ends the body, 'cut' breaks the connection before the body's
// last chunk (a broken answer by HTTP's rules, as when the service's
// connection drops), 'hang' never ends.
export function streamAnswer(chunks, { end = 'close', delayMs = 5 } = {}) {
  return { kind: 'stream', chunks, end, delayMs };
}

// The ordinary stream of a few deltas closed by [DONE].
export function streamOf(pieces) {
  return streamAnswer([...pieces.map((piece) => `${sseLine(piece)}\n`), `${sseDone}\n`]);
}

// --- Checking a request -----------------------------------------------------

function sameKeys(object, keys) {
  const actual = Object.keys(object);
  return actual.length === keys.length && actual.every((key, index) => key === keys[index]);
}

function bodyProblem(raw) {
  let body;
  try {
    body = JSON.parse(raw);
  } catch {
    return [null, 'body is not JSON'];
  }
  // Compact, keys as written, characters outside ASCII as themselves: then
  // writing the parsed body again gives back the very same text.
  if (JSON.stringify(body) !== raw) return [body, 'body is not compact JSON as the page writes it'];
  if (typeof body !== 'object' || body === null || Array.isArray(body)) return [body, 'body is not an object'];
  const keys = 'response_format' in body
    ? ['messages', 'stream', 'task', 'response_format']
    : ['messages', 'stream', 'task'];
  if (!sameKeys(body, keys)) return [body, `body keys are ${Object.keys(body).join(',')}`];
  if (!Array.isArray(body.messages) || body.messages.length < 2) return [body, 'messages is not a list of two or more'];
  for (const message of body.messages) {
    if (typeof message !== 'object' || message === null || !sameKeys(message, ['role', 'content'])) {
      return [body, 'a message is not { role, content }'];
    }
    if (!roles.has(message.role) || typeof message.content !== 'string') return [body, 'a message has a bad role or content'];
  }
  if (body.messages[0].role !== 'system') return [body, 'the first message is not the system message'];
  if (body.messages.at(-1).role !== 'user') return [body, 'the last message is not a user message'];
  if (body.messages.slice(1).some((message) => message.role === 'system')) return [body, 'a second system message'];
  if (typeof body.stream !== 'boolean') return [body, 'stream is not a boolean'];
  if (!tasks.has(body.task)) return [body, `unknown task ${body.task}`];
  if ('response_format' in body && JSON.stringify(body.response_format) !== '{"type":"json_object"}') {
    return [body, 'response_format is not {"type":"json_object"}'];
  }
  return [body, null];
}

function signatureProblem(key, headers, raw, now, maxAgeMs) {
  const ts = headers['x-app-ts'];
  const sig = headers['x-app-sig'];
  if (typeof ts !== 'string' || !/^(0|[1-9]\d*)$/.test(ts)) return 'X-App-Ts is not whole milliseconds';
  if (Math.abs(now - Number(ts)) > maxAgeMs) return 'X-App-Ts is not fresh';
  if (typeof sig !== 'string' || !/^[0-9a-f]{64}$/.test(sig)) return 'X-App-Sig is not 64 lowercase hex digits';
  const expected = createHmac('sha256', Buffer.from(key, 'utf8')).update(Buffer.concat([Buffer.from(`${ts}:`), raw])).digest();
  return timingSafeEqual(expected, Buffer.from(sig, 'hex')) ? null : 'X-App-Sig does not match';
}

// --- The server -------------------------------------------------------------

/**
 * Starts the double on 127.0.0.1.
 *
 * Options: key (the 32-character signing key), port (0 for any free one),
 * path (the path requests must use, default "/"), maxAgeMs (how old a time
 * stamp may be, default 5 minutes).
 *
 * Returns { url, port, enqueue(task, ...answers), requests, rejections,
 * problems, close() }. `requests` lists every accepted request as
 * { task, body, raw, headers }.
 */
export async function startAiProxyDouble({ key, port = 0, path = '/', maxAgeMs = 5 * 60_000 } = {}) {
  if (typeof key !== 'string' || key.length !== 32) throw new Error('The AI proxy double needs the 32-character key');
  const queues = new Map();
  const requests = [];
  const rejections = [];
  const problems = [];
  const openResponses = new Set();

  function refuse(response, status, reason) {
    rejections.push({ status, reason });
    response.writeHead(status, { ...corsHeaders, 'content-type': 'text/plain' }).end(reason);
  }

  async function answerWith(response, answer) {
    if (answer.kind === 'plain') {
      response.writeHead(answer.status ?? 200, { ...corsHeaders, 'content-type': 'application/json' });
      response.end(answer.body);
      return;
    }
    // Sent in chunks, as the service streams, so that a cut leaves the body
    // without its last chunk rather than ending a body delimited by the close.
    response.writeHead(200, {
      ...corsHeaders,
      'content-type': 'text/event-stream',
      'cache-control': 'no-cache',
      'transfer-encoding': 'chunked',
    });
    response.flushHeaders();
    for (const chunk of answer.chunks) {
      if (response.destroyed) return;
      if (chunk && typeof chunk === 'object' && 'wait' in chunk) {
        await chunk.wait;
        continue;
      }
      response.write(chunk);
      await new Promise((resolve) => setTimeout(resolve, answer.delayMs));
    }
    if (answer.end === 'close') response.end();
    else if (answer.end === 'cut') response.socket?.destroy();
    // 'hang': left open until the double is closed.
  }

  const server = createServer(async (request, response) => {
    openResponses.add(response);
    response.on('close', () => openResponses.delete(response));
    try {
      const url = new URL(request.url, 'http://127.0.0.1');
      if (request.method === 'OPTIONS') {
        response.writeHead(204, corsHeaders).end();
        return;
      }
      if (request.method !== 'POST') return refuse(response, 405, `method ${request.method}`);
      if (url.pathname !== path || url.search !== '') return refuse(response, 404, `path ${request.url}`);

      const chunks = [];
      for await (const chunk of request) chunks.push(chunk);
      const raw = Buffer.concat(chunks);

      if (request.headers['content-type'] !== 'application/json') {
        return refuse(response, 400, `Content-Type ${request.headers['content-type']}`);
      }
      if ('cookie' in request.headers || 'authorization' in request.headers) {
        return refuse(response, 400, 'the request carries a credential');
      }
      const signature = signatureProblem(key, request.headers, raw, Date.now(), maxAgeMs);
      if (signature) return refuse(response, 401, signature);
      let text;
      try {
        text = new TextDecoder('utf-8', { fatal: true }).decode(raw);
      } catch {
        return refuse(response, 400, 'body is not UTF-8');
      }
      const [body, problem] = bodyProblem(text);
      if (problem) return refuse(response, 400, problem);

      requests.push({ task: body.task, body, raw: text, headers: request.headers });
      const answer = queues.get(body.task)?.shift();
      if (!answer) {
        problems.push(`no answer scripted for task ${body.task}`);
        response.writeHead(500, corsHeaders).end();
        return;
      }
      await answerWith(response, answer);
    } catch (error) {
      problems.push(`double failed: ${error?.message ?? error}`);
      if (!response.headersSent) response.writeHead(500, corsHeaders);
      response.end();
    }
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  const actualPort = server.address().port;

  return {
    url: `http://127.0.0.1:${actualPort}${path}`,
    port: actualPort,
    requests,
    rejections,
    problems,
    enqueue(task, ...answers) {
      if (!queues.has(task)) queues.set(task, []);
      queues.get(task).push(...answers);
    },
    async close() {
      for (const response of openResponses) response.socket?.destroy();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

// Starts the double where this build's page sends its AI requests, with the build's signing key,
// and stops it when the test ends.
export async function startDoubleForPage(t) {
  const settings = readPageSettings();
  const address = new URL(settings.aiProxyUrl);
  const ai = await startAiProxyDouble({ key: settings.aiSigningKey, port: Number(address.port), path: address.pathname });
  t.after(() => ai.close());
  return ai;
}
