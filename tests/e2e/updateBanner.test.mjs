// The update banner in Chromium, with the shell's self-update and restart
// faked in the page: the offer 8,000 ms after start, the download's progress
// from the shell's channel, the restart once the install returned.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHarness } from './harness.mjs';
import { eventually } from './projectFiles.mjs';
import { facilityCalls, fakeShellFacilities, sendChannelMessage } from './shellFacilities.mjs';

const offered = { rid: 4, version: '0.2.0', currentVersion: '0.1.0', date: '2025-05-01T00:00:00Z', body: 'Fixes', rawJson: {} };

async function start(t, options) {
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  await fakeShellFacilities(harness.context, options);
  await harness.call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  // The page's clock is moved on by hand, so the 8,000 ms pass at once.
  await harness.page.clock.install();
  await harness.page.goto(harness.url);
  await harness.page.getByText('The Salt Road').first().waitFor();
  return harness;
}

const banner = (page) => page.getByRole('status');

test('an offered update is downloaded with its progress shown, then the program restarts', async (t) => {
  const harness = await start(t, { update: offered });
  const { page } = harness;

  // Time also flows on its own meanwhile, so the exact moment is left to the
  // unit tests.
  await page.clock.runFor(7_000);
  assert.deepEqual(await facilityCalls(page, 'plugin:updater|check'), []);
  await page.clock.runFor(1_000);
  await banner(page).waitFor();
  assert.deepEqual(await facilityCalls(page, 'plugin:updater|check'), [{}]);
  assert.equal(await banner(page).textContent(), '↑Penmar Studio v0.2.0 is availableUpdate & Restart×');
  // The bar lies over the header without moving the page.
  assert.equal(await banner(page).evaluate((bar) => getComputedStyle(bar).zIndex), '70');

  await page.getByRole('button', { name: 'Update & Restart' }).click();
  const [download] = await eventually(async () => {
    const calls = await facilityCalls(page, 'plugin:updater|download_and_install');
    assert.equal(calls.length, 1);
    return calls;
  });
  assert.equal(download.rid, 4);
  await sendChannelMessage(page, download.onEvent, { event: 'Started', data: { contentLength: 3 } });
  await sendChannelMessage(page, download.onEvent, { event: 'Progress', data: { chunkLength: 1 } });
  await page.getByText('Downloading update… 33%').waitFor();
  await sendChannelMessage(page, download.onEvent, { event: 'Progress', data: { chunkLength: 2 } });
  await sendChannelMessage(page, download.onEvent, { event: 'Finished' });
  await page.getByText('Downloading update… 100%').waitFor();
  assert.deepEqual(await facilityCalls(page, 'plugin:process|restart'), []);

  await page.evaluate(() => window.__finishDownload());
  await page.getByText('Update installed — restarting…').waitFor();
  await eventually(async () => assert.deepEqual(await facilityCalls(page, 'plugin:process|restart'), [{}]));
  assert.deepEqual(harness.pageErrors, []);
});

test('a failed install makes the bar vanish; with no update offered nothing is ever drawn', async (t) => {
  const harness = await start(t, { update: offered });
  const { page } = harness;
  await page.clock.runFor(8_000);
  await page.getByRole('button', { name: 'Update & Restart' }).click();
  await page.getByText('Downloading update…').waitFor();
  await page.evaluate(() => window.__failDownload('signature verification failed'));
  await banner(page).waitFor({ state: 'detached' });
  assert.deepEqual(await facilityCalls(page, 'plugin:process|restart'), []);

  const quiet = await start(t, { update: null });
  await quiet.page.clock.runFor(60_000);
  assert.deepEqual(await facilityCalls(quiet.page, 'plugin:updater|check'), [{}]);
  assert.equal(await banner(quiet.page).count(), 0);
  assert.deepEqual([...harness.pageErrors, ...quiet.pageErrors], []);
});
