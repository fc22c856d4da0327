// The hosted-service double against the page's own client library, run in
// Node: what the chapter backups and the session refresh send is accepted
// only when it carries the right key, token, path and body. (The realtime
// road is covered in Chromium by account.test.mjs.)

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createClient } from '@supabase/supabase-js';

import { backupBucket, startHostedServiceDouble } from '../doubles/hosted-service.mjs';

const key = 'sb_publishable_testKey0123456789abcdefghijklmno';
// Node 20 has no WebSocket of its own, and these tests open no channel.
class NoWebSocket {
  constructor() {
    throw new Error('These tests use no realtime channel');
  }
}

const chapterDocument = '{"root":{"children":[],"type":"root","version":1}}';

async function signedInClient(t, { clientKey = key, expiresInSeconds } = {}) {
  const service = await startHostedServiceDouble({ key });
  t.after(() => service.close());
  const user = service.addUser({ email: 'mara@example.com' });
  const session = service.issueSession(user, { expiresInSeconds });
  const client = createClient(service.url, clientKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: NoWebSocket },
  });
  const { data, error } = await client.auth.setSession({
    access_token: session.access_token,
    refresh_token: session.refresh_token,
  });
  return { service, user, session, client, data, error };
}

test('a chapter backup is taken at <user id>/<project id>/<chapter id>.lexical, replacing the last one', async (t) => {
  const { service, user, client, error } = await signedInClient(t);
  assert.equal(error, null);

  const path = `${user.id}/project-1/chapter-1.lexical`;
  const body = new Blob([chapterDocument], { type: 'application/json' });
  const answer = await client.storage.from(backupBucket).upload(path, body, { contentType: 'application/json', upsert: true });

  assert.equal(answer.error, null);
  assert.deepEqual(service.uploads, [
    {
      bucket: backupBucket,
      path,
      userId: user.id,
      upsert: true,
      contentType: 'application/json',
      content: chapterDocument,
      cacheControl: '3600',
    },
  ]);
  assert.deepEqual(service.rejections, []);
});

for (const [name, upload, reason] of [
  ['another bucket', (client, user) => client.storage.from('avatars').upload(`${user.id}/p/c.lexical`, chapterDocument, { upsert: true }), /bucket avatars/],
  ['another user\'s folder', (client) => client.storage.from(backupBucket).upload('someone-else/p/c.lexical', chapterDocument, { upsert: true }), /not under the signed-in user/],
  ['a path of another shape', (client, user) => client.storage.from(backupBucket).upload(`${user.id}/c.lexical`, chapterDocument, { upsert: true }), /is not <user id>/],
  ['no upsert', (client, user) => client.storage.from(backupBucket).upload(`${user.id}/p/c.lexical`, chapterDocument), /x-upsert false/],
]) {
  test(`an upload to ${name} is refused`, async (t) => {
    const { service, user, client } = await signedInClient(t);
    const answer = await upload(client, user);
    assert.notEqual(answer.error, null);
    assert.equal(service.uploads.length, 0);
    assert.equal(service.rejections.length, 1);
    assert.match(service.rejections[0].reason, reason);
  });
}

test('a client built with another key is refused at the first request', async (t) => {
  const { service, error } = await signedInClient(t, { clientKey: 'sb_publishable_wrongKey' });
  assert.notEqual(error, null);
  assert.deepEqual(
    service.rejections.map((rejection) => [rejection.status, rejection.path, rejection.reason]),
    [[401, '/auth/v1/user', 'the apikey header is not the client key']],
  );
});

test('an expired access token is refreshed once, and the old refresh token is spent', async (t) => {
  const { service, session, data, error } = await signedInClient(t, { expiresInSeconds: -60 });
  assert.equal(error, null);
  assert.notEqual(data.session.access_token, session.access_token);
  assert.ok(service.isLive(data.session.access_token));
  const refreshes = service.requests.filter((request) => request.path === '/auth/v1/token');
  assert.equal(refreshes.length, 1);
  assert.equal(refreshes[0].headers.authorization, `Bearer ${key}`);

  const again = await fetch(`${service.url}/auth/v1/token?grant_type=refresh_token`, {
    method: 'POST',
    headers: { apikey: key, authorization: `Bearer ${key}`, 'content-type': 'application/json' },
    body: JSON.stringify({ refresh_token: session.refresh_token }),
  });
  assert.equal(again.status, 400);
  assert.deepEqual(service.rejections, []);
});
