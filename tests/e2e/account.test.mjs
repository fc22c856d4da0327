// Sign-in and sign-out in Chromium with the page's real client of the hosted
// service, against the loopback double of that service: the session comes
// back over the realtime channel or as a deep link, survives a reload, and
// a sign-out that the service refuses still leaves no session behind.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { readPageSettings, startHostedServiceDouble } from '../doubles/hosted-service.mjs';
import { startHarness } from './harness.mjs';
import { eventually } from './projectFiles.mjs';
import { facilityCalls, fakeShellFacilities, sendNativeEvent } from './shellFacilities.mjs';

const uuidV4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

async function start(t) {
  const settings = readPageSettings();
  const service = await startHostedServiceDouble({
    key: settings.supabaseKey,
    port: Number(new URL(settings.supabaseUrl).port),
  });
  t.after(() => service.close());

  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  await fakeShellFacilities(harness.context);
  const consoleTexts = [];
  harness.page.on('console', (message) => consoleTexts.push(message.text()));
  await harness.call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  await harness.page.goto(harness.url);
  await harness.page.getByText('The Salt Road').first().waitFor();

  const storageKey = `sb-${new URL(settings.supabaseUrl).hostname.split('.')[0]}-auth-token`;
  const storedSession = () => harness.page.evaluate((key) => localStorage.getItem(key), storageKey);
  return { settings, service, harness, page: harness.page, consoleTexts, storedSession };
}

// Nothing went wrong on either side, and no secret reached the console.
function assertQuiet({ service, harness, consoleTexts }, secrets) {
  assert.deepEqual(service.rejections, [], 'the double refused a request');
  assert.deepEqual(service.problems, [], 'the double saw a malformed message');
  assert.deepEqual(harness.pageErrors, []);
  assert.deepEqual(harness.blockedRequests, []);
  for (const secret of secrets) {
    assert.ok(!consoleTexts.some((text) => text.includes(secret)), 'a secret reached the console');
  }
}

// Opens the dialog and presses continue; returns the nonce of the attempt.
async function startSignIn(page) {
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('button', { name: /^Continue at .* →$/ }).click();
  await page.getByText('Waiting for sign-in…').waitFor();
  const opened = await eventually(async () => {
    const calls = await facilityCalls(page, 'plugin:opener|open_url');
    assert.equal(calls.length, 1);
    return calls[0];
  });
  return { opened, nonce: new URL(opened.url).searchParams.get('nonce') };
}

const signInDialog = (page) => page.getByRole('dialog', { name: 'Sign in to Penmar' });
const accountButton = (page) => page.getByRole('button', { name: 'Account' });

test('signing in through the realtime channel closes the dialog, shows the initial and survives a reload', async (t) => {
  const context = await start(t);
  const { settings, service, page, storedSession } = context;

  const { opened, nonce } = await startSignIn(page);
  assert.match(nonce, uuidV4);
  assert.deepEqual(opened, { url: `${settings.signinUrl}?nonce=${nonce}` });
  const join = await service.waitForJoin(`auth:${nonce}`);
  assert.deepEqual(join.config.broadcast, { ack: false, self: false });
  assert.equal(join.config.private, false);
  assert.equal(join.config.presence.enabled, false);

  const mara = service.addUser({ email: 'mara@example.com' });
  const session = service.issueSession(mara);
  const tokens = { access_token: session.access_token, refresh_token: session.refresh_token };
  assert.equal(service.broadcast(`auth:${nonce}`, 'tokens', tokens), 1);

  await signInDialog(page).waitFor({ state: 'detached' });
  assert.equal(await accountButton(page).textContent(), 'M');
  const userLookups = service.requests.filter((request) => request.path === '/auth/v1/user');
  assert.equal(userLookups.length, 1);
  assert.equal(userLookups[0].headers.authorization, `Bearer ${session.access_token}`);
  // The attempt ends with its answer: the page leaves the channel.
  await eventually(() => assert.ok(service.leaves.some((leave) => leave.channel === `auth:${nonce}`)));
  assert.equal(JSON.parse(await storedSession()).access_token, session.access_token);

  await page.reload();
  await accountButton(page).waitFor();
  assert.equal(await accountButton(page).textContent(), 'M');
  await accountButton(page).click();
  await page.getByText('mara@example.com').waitFor();
  await page.getByRole('menuitem', { name: `Manage account at ${new URL(settings.accountUrl).hostname}` }).click();
  assert.deepEqual(await facilityCalls(page, 'plugin:opener|open_url'), [{ url: settings.accountUrl }]);

  assertQuiet(context, [session.access_token, session.refresh_token]);
});

test('a deep link signs in only while an attempt of this page is pending', async (t) => {
  const context = await start(t);
  const { service, page } = context;
  const mara = service.addUser({ email: 'mara@example.com' });
  const session = service.issueSession(mara);
  const link = `penmar://auth?access_token=${session.access_token}&refresh_token=${session.refresh_token}`;

  // Asked for by nobody: ignored.
  await sendNativeEvent(page, 'deep-link://new-url', [link]);
  await page.waitForTimeout(500);
  assert.equal(service.requests.filter((request) => request.path === '/auth/v1/user').length, 0);
  await page.getByRole('button', { name: 'Sign in' }).waitFor();

  await startSignIn(page);
  await sendNativeEvent(page, 'deep-link://new-url', [link]);
  await signInDialog(page).waitFor({ state: 'detached' });
  assert.equal(await accountButton(page).textContent(), 'M');
  assert.equal(service.requests.filter((request) => request.path === '/auth/v1/user').length, 1);

  assertQuiet(context, [session.access_token, session.refresh_token, link]);
});

test('a sign-in link the service refuses leaves the attempt open, so the correct link that follows signs in', async (t) => {
  const context = await start(t);
  const { service, page } = context;
  const mara = service.addUser({ email: 'mara@example.com' });
  const session = service.issueSession(mara);
  // A token of the right shape that the service never issued, as an old or
  // mistyped link would carry.
  const forged = `${session.access_token.slice(0, session.access_token.lastIndexOf('.'))}.Zm9yZ2Vk`;
  const linkWith = (accessToken) => `penmar://auth?access_token=${accessToken}&refresh_token=${session.refresh_token}`;
  const userLookups = () => service.requests.filter((request) => request.path === '/auth/v1/user');

  await startSignIn(page);
  await sendNativeEvent(page, 'deep-link://new-url', [linkWith(forged)]);
  await eventually(() => assert.equal(userLookups().at(-1)?.status, 403));
  assert.equal(await signInDialog(page).getByText('Waiting for sign-in…').count(), 1);

  await sendNativeEvent(page, 'deep-link://new-url', [linkWith(session.access_token)]);
  await signInDialog(page).waitFor({ state: 'detached' });
  assert.equal(await accountButton(page).textContent(), 'M');
  assert.equal(userLookups().length, 2);

  assertQuiet(context, [session.access_token, session.refresh_token, forged]);
});

// Sign-out removes the session from this machine whatever the service does with the logout.
for (const [outcome, failLogout, expectedLogouts] of [
  ['answers 500', ({ service }) => service.setStatus('logout', 500), (mara) => [{ scope: 'global', userId: mara.id, status: 500 }]],
  ['cannot be reached', ({ page }) => page.route('**/auth/v1/logout**', (route) => route.abort('connectionrefused')), () => []],
]) {
  test(`signing out when the service ${outcome} still removes the session from this machine`, async (t) => {
    const context = await start(t);
    const { service, page, storedSession } = context;
    const mara = service.addUser({ email: 'mara@example.com' });
    const session = service.issueSession(mara);
    const { nonce } = await startSignIn(page);
    await service.waitForJoin(`auth:${nonce}`);
    service.broadcast(`auth:${nonce}`, 'tokens', { access_token: session.access_token, refresh_token: session.refresh_token });
    await accountButton(page).waitFor();

    await failLogout(context);
    await accountButton(page).click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await page.getByRole('button', { name: 'Sign in' }).waitFor();

    assert.deepEqual(service.logouts, expectedLogouts(mara));
    assert.ok(service.isLive(session.access_token), 'the service kept the session');
    assert.equal(await storedSession(), null);
    await page.reload();
    await page.getByText('The Salt Road').first().waitFor();
    await page.getByRole('button', { name: 'Sign in' }).waitFor();
    assert.equal(await accountButton(page).count(), 0);

    assertQuiet(context, [session.access_token, session.refresh_token]);
  });
}

test('a signed-in writer\'s saved chapter is backed up with exactly the saved bytes', async (t) => {
  const context = await start(t);
  const { service, page } = context;
  const { nonce } = await startSignIn(page);
  await service.waitForJoin(`auth:${nonce}`);
  const writer = service.addUser({ email: 'ines@example.com' });
  const session = service.issueSession(writer);
  service.broadcast(`auth:${nonce}`, 'tokens', { access_token: session.access_token, refresh_token: session.refresh_token });
  await signInDialog(page).waitFor({ state: 'detached' });

  const editor = page.locator('[data-testid="chapter-editor"][contenteditable="true"]');
  await editor.click();
  await page.keyboard.type('The tide came in twice that night.');

  const upload = await eventually(async () => {
    assert.equal(service.uploads.length, 1);
    return service.uploads[0];
  });
  const [project] = await context.harness.call('list_projects');
  const chapter = project.chapters[0];
  const saved = await context.harness.call('load_chapter', { projectId: project.id, chapterId: chapter.id });
  assert.equal(upload.bucket, 'penmar-backups');
  assert.equal(upload.path, `${writer.id}/${project.id}/${chapter.id}.lexical`);
  assert.equal(upload.userId, writer.id);
  assert.equal(upload.content, saved);
  assert.equal(upload.contentType, "application/json");
  assertQuiet(context, [session.access_token, session.refresh_token]);
});
