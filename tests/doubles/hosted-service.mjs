// A loopback stand-in for the hosted sign-in and storage service, spoken to
// by the page's real client library.
//
// It serves what the page uses of the service: the auth endpoints behind a
// session made from handed-over tokens (the user lookup, token refresh and
// logout), the realtime WebSocket with its Phoenix frames (join, heartbeat,
// access-token updates, leave, and broadcasts pushed by the test), and the
// storage upload of chapter backups. It mints its own signed access tokens
// and opaque refresh tokens for the users a test adds.
//
// Every request is checked the way the real service must be able to trust
// it: the client key in the apikey header (and on the socket's address), a
// bearer token it issued and that is still live, the paths, the content
// types and the bodies. A request that fails a check is answered with an
// error and listed in `rejections`, so a test sees what was wrong with it.

import { createHash, createHmac, randomBytes, randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

export const backupBucket = 'penmar-backups';

// The settings a development build used, as vite.config.ts left them for
// test doubles.
export function readPageSettings(path = resolve(repoRoot, 'build/page-settings.json')) {
  const settings = JSON.parse(readFileSync(path, 'utf8'));
  return {
    supabaseUrl: settings.VITE_SUPABASE_URL,
    supabaseKey: settings.VITE_SUPABASE_ANON_KEY,
    signinUrl: settings.VITE_SIGNIN_URL,
    accountUrl: settings.VITE_ACCOUNT_URL,
  };
}

const corsHeaders = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'GET, POST, PUT, DELETE, OPTIONS',
  'access-control-max-age': '600',
};

function base64url(value) {
  return Buffer.from(value).toString('base64url');
}

// --- WebSocket framing (RFC 6455), just what a browser client needs ---------------

const websocketGuid = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

function frame(opcode, payload) {
  const body = Buffer.isBuffer(payload) ? payload : Buffer.from(payload);
  let header;
  if (body.length < 126) {
    header = Buffer.from([0x80 | opcode, body.length]);
  } else if (body.length < 65536) {
    header = Buffer.alloc(4);
    header[0] = 0x80 | opcode;
    header[1] = 126;
    header.writeUInt16BE(body.length, 2);
  } else {
    header = Buffer.alloc(10);
    header[0] = 0x80 | opcode;
    header[1] = 127;
    header.writeBigUInt64BE(BigInt(body.length), 2);
  }
  return Buffer.concat([header, body]);
}

// Reads the frames of one connection as they arrive. Calls onMessage with
// each whole text or binary message and answers pings and closes itself.
function readFrames(socket, { onMessage, onProblem }) {
  let buffered = Buffer.alloc(0);
  let fragments = null;

  socket.on('data', (chunk) => {
    buffered = Buffer.concat([buffered, chunk]);
    for (;;) {
      if (buffered.length < 2) return;
      const fin = (buffered[0] & 0x80) !== 0;
      const opcode = buffered[0] & 0x0f;
      const masked = (buffered[1] & 0x80) !== 0;
      let length = buffered[1] & 0x7f;
      let offset = 2;
      if (length === 126) {
        if (buffered.length < 4) return;
        length = buffered.readUInt16BE(2);
        offset = 4;
      } else if (length === 127) {
        if (buffered.length < 10) return;
        length = Number(buffered.readBigUInt64BE(2));
        offset = 10;
      }
      if (!masked) {
        onProblem('the client sent an unmasked frame');
        socket.destroy();
        return;
      }
      if (buffered.length < offset + 4 + length) return;
      const mask = buffered.subarray(offset, offset + 4);
      const payload = Buffer.from(buffered.subarray(offset + 4, offset + 4 + length));
      for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i % 4];
      buffered = buffered.subarray(offset + 4 + length);

      if (opcode === 0x8) {
        if (!socket.destroyed) socket.end(frame(0x8, payload.subarray(0, 2)));
        return;
      }
      if (opcode === 0x9) {
        socket.write(frame(0xa, payload));
        continue;
      }
      if (opcode === 0xa) continue;
      if (opcode === 0x1 || opcode === 0x2) {
        fragments = { opcode, parts: [payload] };
      } else if (opcode === 0x0 && fragments) {
        fragments.parts.push(payload);
      } else {
        onProblem(`the client sent a frame of opcode ${opcode}`);
        continue;
      }
      if (fin) {
        const whole = Buffer.concat(fragments.parts);
        const kind = fragments.opcode === 0x1 ? 'text' : 'binary';
        fragments = null;
        onMessage(kind, whole);
      }
    }
  });
}

// --- Multipart bodies ----------------------------------------------------------------

function parseMultipart(body, contentType) {
  const boundary = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType);
  if (!boundary) return null;
  const delimiter = Buffer.from(`--${boundary[1] ?? boundary[2]}`);
  const parts = [];
  let start = body.indexOf(delimiter);
  while (start !== -1) {
    const afterDelimiter = start + delimiter.length;
    if (body.subarray(afterDelimiter, afterDelimiter + 2).toString() === '--') break;
    const next = body.indexOf(delimiter, afterDelimiter);
    if (next === -1) return null;
    const part = body.subarray(afterDelimiter + 2, next - 2); // without the CRLFs around it
    const headerEnd = part.indexOf('\r\n\r\n');
    if (headerEnd === -1) return null;
    const headers = {};
    for (const line of part.subarray(0, headerEnd).toString('utf8').split('\r\n')) {
      const colon = line.indexOf(':');
      if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    const name = /name="([^"]*)"/.exec(headers['content-disposition'] ?? '')?.[1];
    parts.push({ name, headers, body: part.subarray(headerEnd + 4) });
    start = next;
  }
  return parts;
}

// --- The double ------------------------------------------------------------------------

/**
 * Starts the double on 127.0.0.1.
 *
 * Options: key (the client key the page was built with; required), port (0
 * for any free one).
 *
 * Returns an object with:
 *   url, port
 *   addUser({ id?, email? })       a user the service knows; returns its record
 *   issueSession(user, { expiresInSeconds? })
 *                                   { access_token, refresh_token, ... } as the
 *                                   sign-in page would hand them over
 *   isLive(accessToken)             whether an access token is issued and not revoked
 *   broadcast(channel, event, payload)
 *                                   pushes a broadcast to every socket joined to
 *                                   "realtime:" + channel; returns how many
 *   waitForJoin(channel)            resolves with the join once a socket joins
 *   setStatus(route, status)        answers "logout" or "upload" with this
 *                                   status from now on (null: the normal answer)
 *   requests, rejections, problems, joins, leaves, tokenUpdates, uploads, logouts
 *   close()
 */
export async function startHostedServiceDouble({ key, port = 0 } = {}) {
  if (typeof key !== 'string' || key === '') throw new Error('The hosted service double needs the client key');

  const signingSecret = randomBytes(32);
  const users = new Map();
  const accessTokens = new Map(); // token -> { userId, sessionId, expiresAt, revoked }
  const refreshTokens = new Map(); // token -> { userId, sessionId, used }
  const statuses = { logout: null, upload: null };

  const requests = [];
  const rejections = [];
  const problems = [];
  const joins = [];
  const leaves = [];
  const tokenUpdates = [];
  const uploads = [];
  const logouts = [];
  const members = new Map(); // topic -> Set of { socket, joinRef }
  const joinWaiters = [];
  const sockets = new Set();

  // --- Users and tokens ---

  function addUser({ id = randomUUID(), email = `${id.slice(0, 8)}@example.com` } = {}) {
    const now = new Date().toISOString();
    const user = {
      id,
      aud: 'authenticated',
      role: 'authenticated',
      email,
      email_confirmed_at: now,
      phone: '',
      app_metadata: { provider: 'email', providers: ['email'] },
      user_metadata: {},
      identities: [],
      created_at: now,
      updated_at: now,
      is_anonymous: false,
    };
    users.set(id, user);
    return user;
  }

  function mintSession(userId, sessionId, expiresInSeconds) {
    const user = users.get(userId);
    const issuedAt = Math.floor(Date.now() / 1000);
    const expiresAt = issuedAt + expiresInSeconds;
    const header = base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
    const claims = base64url(
      JSON.stringify({
        aud: 'authenticated',
        exp: expiresAt,
        iat: issuedAt,
        sub: userId,
        email: user.email,
        role: 'authenticated',
        session_id: sessionId,
        jti: randomUUID(),
      }),
    );
    const signature = createHmac('sha256', signingSecret).update(`${header}.${claims}`).digest('base64url');
    const accessToken = `${header}.${claims}.${signature}`;
    const refreshToken = randomBytes(16).toString('base64url');
    accessTokens.set(accessToken, { userId, sessionId, expiresAt, revoked: false });
    refreshTokens.set(refreshToken, { userId, sessionId, used: false });
    return {
      access_token: accessToken,
      token_type: 'bearer',
      expires_in: expiresInSeconds,
      expires_at: expiresAt,
      refresh_token: refreshToken,
      user,
    };
  }

  function issueSession(user, { expiresInSeconds = 3600 } = {}) {
    if (!users.has(user.id)) throw new Error(`The double does not know the user ${user.id}`);
    return mintSession(user.id, randomUUID(), expiresInSeconds);
  }

  function liveToken(token) {
    const entry = accessTokens.get(token);
    if (!entry || entry.revoked || entry.expiresAt <= Date.now() / 1000) return null;
    return entry;
  }

  function endSessionsOf(userId) {
    for (const entry of accessTokens.values()) if (entry.userId === userId) entry.revoked = true;
    for (const entry of refreshTokens.values()) if (entry.userId === userId) entry.used = true;
  }

  // --- HTTP ---

  function answer(response, status, body) {
    const headers = { ...corsHeaders };
    if (body === undefined) {
      response.writeHead(status, headers).end();
      return;
    }
    headers['content-type'] = 'application/json';
    response.writeHead(status, headers).end(JSON.stringify(body));
  }

  function refuse(response, status, reason, record) {
    rejections.push({ status, reason, method: record.method, path: record.path });
    record.status = status;
    answer(response, status, { code: 'rejected_by_double', msg: reason });
  }

  function bearerOf(headers) {
    const match = /^Bearer (.+)$/.exec(headers.authorization ?? '');
    return match ? match[1] : null;
  }

  async function readBody(request) {
    const chunks = [];
    for await (const chunk of request) chunks.push(chunk);
    return Buffer.concat(chunks);
  }

  function parseJsonBody(raw, record, response) {
    if (!/^application\/json(;\s*charset=utf-8)?$/i.test(record.headers['content-type'] ?? '')) {
      refuse(response, 400, `Content-Type ${record.headers['content-type']}`, record);
      return undefined;
    }
    try {
      return JSON.parse(raw.toString('utf8'));
    } catch {
      refuse(response, 400, 'body is not JSON', record);
      return undefined;
    }
  }

  // The user lookup a session made from tokens starts with.
  function getUser(record, response) {
    const token = bearerOf(record.headers);
    const entry = token && liveToken(token);
    record.status = entry ? 200 : 403;
    if (!entry) return answer(response, 403, { code: 'bad_jwt', msg: 'invalid JWT: unable to parse or verify signature' });
    answer(response, 200, users.get(entry.userId));
  }

  function refresh(record, body, response) {
    if (record.headers.authorization !== `Bearer ${key}`) {
      return refuse(response, 400, 'a token refresh carries the client key as its bearer', record);
    }
    if (typeof body?.refresh_token !== 'string' || Object.keys(body).length !== 1) {
      return refuse(response, 400, 'a token refresh sends exactly { refresh_token }', record);
    }
    const entry = refreshTokens.get(body.refresh_token);
    if (!entry || entry.used) {
      record.status = 400;
      return answer(response, 400, { code: 'refresh_token_not_found', msg: 'Invalid Refresh Token: Refresh Token Not Found' });
    }
    entry.used = true;
    record.status = 200;
    answer(response, 200, mintSession(entry.userId, entry.sessionId, 3600));
  }

  function logout(record, url, response) {
    const token = bearerOf(record.headers);
    const entry = token && liveToken(token);
    const scope = url.searchParams.get('scope');
    logouts.push({ scope, userId: entry?.userId ?? null, status: statuses.logout ?? 204 });
    if (!entry) {
      record.status = 403;
      return answer(response, 403, { code: 'bad_jwt', msg: 'invalid JWT' });
    }
    if (statuses.logout !== null) {
      record.status = statuses.logout;
      return answer(response, statuses.logout, { code: 'unexpected_failure', msg: 'Logout failed' });
    }
    if (scope === 'global') endSessionsOf(entry.userId);
    else accessTokens.get(token).revoked = true;
    record.status = 204;
    answer(response, 204);
  }

  function upload(record, objectPath, raw, response) {
    const token = bearerOf(record.headers);
    const entry = token && liveToken(token);
    if (!entry) {
      record.status = 403;
      return answer(response, 403, { statusCode: '403', error: 'Unauthorized', message: 'invalid signature' });
    }
    const [bucket, ...rest] = objectPath.split('/');
    const path = rest.join('/');
    if (bucket !== backupBucket) return refuse(response, 400, `bucket ${bucket}`, record);
    const [owner, projectId, file, ...extra] = rest;
    if (extra.length > 0 || !projectId || !file?.endsWith('.lexical') || file === '.lexical') {
      return refuse(response, 400, `path ${path} is not <user id>/<project id>/<chapter id>.lexical`, record);
    }
    if (owner !== entry.userId) return refuse(response, 400, `path ${path} is not under the signed-in user`, record);
    if (record.headers['x-upsert'] !== 'true') return refuse(response, 400, `x-upsert ${record.headers['x-upsert']}`, record);

    const contentType = record.headers['content-type'] ?? '';
    let received;
    if (contentType.startsWith('multipart/form-data')) {
      const parts = parseMultipart(raw, contentType);
      const filePart = parts?.find((part) => part.name === '');
      if (!filePart) return refuse(response, 400, 'multipart body without the file part', record);
      received = {
        contentType: filePart.headers['content-type'] ?? null,
        content: filePart.body.toString('utf8'),
        cacheControl: parts.find((part) => part.name === 'cacheControl')?.body.toString('utf8') ?? null,
      };
    } else {
      received = { contentType, content: raw.toString('utf8'), cacheControl: record.headers['cache-control'] ?? null };
    }
    uploads.push({ bucket, path, userId: entry.userId, upsert: true, ...received });
    if (statuses.upload !== null) {
      record.status = statuses.upload;
      return answer(response, statuses.upload, { statusCode: String(statuses.upload), error: 'Error', message: 'Upload failed' });
    }
    record.status = 200;
    answer(response, 200, { Id: randomUUID(), Key: `${bucket}/${path}` });
  }

  const server = createServer(async (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const record = { method: request.method, path: url.pathname, query: url.search, headers: request.headers, status: null };
    try {
      if (request.method === 'OPTIONS') {
        response
          .writeHead(204, {
            ...corsHeaders,
            'access-control-allow-headers': request.headers['access-control-request-headers'] ?? '',
          })
          .end();
        return;
      }
      requests.push(record);
      const raw = await readBody(request);
      if (request.headers.apikey !== key) return refuse(response, 401, 'the apikey header is not the client key', record);

      if (request.method === 'GET' && url.pathname === '/auth/v1/user') return getUser(record, response);
      if (request.method === 'POST' && url.pathname === '/auth/v1/token') {
        if (url.searchParams.get('grant_type') !== 'refresh_token') {
          return refuse(response, 400, `grant_type ${url.searchParams.get('grant_type')}`, record);
        }
        const body = parseJsonBody(raw, record, response);
        if (body === undefined) return;
        return refresh(record, body, response);
      }
      if (request.method === 'POST' && url.pathname === '/auth/v1/logout') return logout(record, url, response);
      const storagePrefix = '/storage/v1/object/';
      if (request.method === 'POST' && url.pathname.startsWith(storagePrefix)) {
        return upload(record, decodeURIComponent(url.pathname.slice(storagePrefix.length)), raw, response);
      }
      refuse(response, 404, `no route ${request.method} ${url.pathname}`, record);
    } catch (error) {
      problems.push(`double failed: ${error?.message ?? error}`);
      if (!response.headersSent) response.writeHead(500, corsHeaders);
      response.end();
    }
  });

  // --- Realtime ---

  function send(socket, message) {
    if (!socket.destroyed) socket.write(frame(0x1, JSON.stringify(message)));
  }

  function acceptableToken(token) {
    return token === key || liveToken(token) !== null;
  }

  function onRealtimeMessage(socket, kind, data) {
    if (kind !== 'text') {
      problems.push('the client sent a binary realtime message');
      return;
    }
    let message;
    try {
      message = JSON.parse(data.toString('utf8'));
    } catch {
      problems.push('the client sent a realtime message that is not JSON');
      return;
    }
    if (!Array.isArray(message) || message.length !== 5) {
      problems.push(`realtime message is not [join_ref, ref, topic, event, payload]: ${data.toString('utf8').slice(0, 200)}`);
      return;
    }
    const [joinRef, ref, topic, event, payload] = message;
    const reply = (status, response = {}) => send(socket, [joinRef, ref, topic, 'phx_reply', { status, response }]);

    if (topic === 'phoenix' && event === 'heartbeat') return reply('ok');
    if (typeof topic !== 'string' || !topic.startsWith('realtime:')) {
      problems.push(`realtime topic ${topic}`);
      return reply('error', { reason: 'unknown topic' });
    }
    const channel = topic.slice('realtime:'.length);
    switch (event) {
      case 'phx_join': {
        const config = payload?.config ?? {};
        const join = { channel, topic, config, accessTokenLive: null };
        if ('access_token' in (payload ?? {})) {
          join.accessTokenLive = liveToken(payload.access_token) !== null;
          if (!acceptableToken(payload.access_token)) problems.push(`join of ${topic} with a token the double did not issue`);
        }
        joins.push(join);
        if (!members.has(topic)) members.set(topic, new Set());
        members.get(topic).add({ socket, joinRef });
        reply('ok', { postgres_changes: [] });
        for (const waiter of [...joinWaiters]) {
          if (waiter.channel === channel) {
            joinWaiters.splice(joinWaiters.indexOf(waiter), 1);
            waiter.resolve(join);
          }
        }
        return;
      }
      case 'phx_leave': {
        leaves.push({ channel, topic });
        for (const member of members.get(topic) ?? []) {
          if (member.socket === socket && member.joinRef === joinRef) members.get(topic).delete(member);
        }
        return reply('ok');
      }
      case 'access_token': {
        const live = liveToken(payload?.access_token) !== null;
        tokenUpdates.push({ channel, live });
        if (!acceptableToken(payload?.access_token)) problems.push(`access token update on ${topic} with a token the double did not issue`);
        return reply('ok');
      }
      default:
        problems.push(`unexpected realtime event ${event} on ${topic}`);
        return reply('error', { reason: 'unexpected event' });
    }
  }

  server.on('upgrade', (request, socket) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const record = { method: 'GET', path: url.pathname, query: '', headers: request.headers, status: null };
    requests.push(record);
    const refuseUpgrade = (status, reason) => {
      rejections.push({ status, reason, method: 'GET', path: url.pathname });
      record.status = status;
      socket.end(`HTTP/1.1 ${status} Refused\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    };
    if (url.pathname !== '/realtime/v1/websocket') return refuseUpgrade(404, `no socket at ${url.pathname}`);
    if (url.searchParams.get('apikey') !== key) return refuseUpgrade(401, 'the socket address does not carry the client key');
    if (url.searchParams.get('vsn') !== '2.0.0') return refuseUpgrade(400, `protocol version ${url.searchParams.get('vsn')}`);
    const clientKey = request.headers['sec-websocket-key'];
    if (request.headers.upgrade?.toLowerCase() !== 'websocket' || !clientKey) return refuseUpgrade(400, 'not a WebSocket upgrade');

    record.status = 101;
    const accept = createHash('sha1').update(clientKey + websocketGuid).digest('base64');
    socket.write(
      `HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`,
    );
    sockets.add(socket);
    socket.on('error', () => {});
    socket.on('close', () => {
      sockets.delete(socket);
      for (const set of members.values()) for (const member of set) if (member.socket === socket) set.delete(member);
    });
    readFrames(socket, {
      onMessage: (kind, data) => onRealtimeMessage(socket, kind, data),
      onProblem: (problem) => problems.push(problem),
    });
  });

  await new Promise((resolveListen, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolveListen);
  });
  const actualPort = server.address().port;

  return {
    url: `http://127.0.0.1:${actualPort}`,
    port: actualPort,
    requests,
    rejections,
    problems,
    joins,
    leaves,
    tokenUpdates,
    uploads,
    logouts,
    addUser,
    issueSession,
    isLive: (token) => liveToken(token) !== null,
    broadcast(channel, event, payload) {
      const topic = `realtime:${channel}`;
      const targets = [...(members.get(topic) ?? [])];
      for (const { socket } of targets) send(socket, [null, null, topic, 'broadcast', { type: 'broadcast', event, payload }]);
      return targets.length;
    },
    waitForJoin(channel) {
      const earlier = joins.find((join) => join.channel === channel);
      if (earlier) return Promise.resolve(earlier);
      return new Promise((resolveJoin) => joinWaiters.push({ channel, resolve: resolveJoin }));
    },
    setStatus(route, status) {
      if (!(route in statuses)) throw new Error(`No scriptable route ${route}`);
      statuses[route] = status;
    },
    async close() {
      for (const socket of sockets) socket.destroy();
      server.closeAllConnections();
      await new Promise((resolveClose) => server.close(() => resolveClose()));
    },
  };
}
