// The guided tour in Chromium over the real frame: it starts on a first run,
// rings each of its eight anchors in turn with the card beside it, lets
// clicks through to the application, and is remembered after "Done" or
// "Skip".

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHarness } from './harness.mjs';

const titles = [
  'Projects & Chapters',
  'World Board',
  'Cork Board',
  'Sprint Mode',
  'Ambient Music',
  'Export',
  'Adaptation Agents',
  'AI Beta Reader',
];
const anchors = ['#tut-sidebar', '#tut-worldboard', '#tut-corkboard', '#tut-sprint', '#tut-music', '#tut-export', '#tut-adapt', '#tut-beta'];

async function start(t) {
  const harness = await startHarness({ open: false, firstRun: true });
  t.after(() => harness.close());
  // With a project there is no New Project dialog at start.
  await harness.call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  await harness.page.goto(harness.url);
  await harness.page.getByText('The Salt Road').first().waitFor();
  return harness;
}

const card = (page) => page.locator('[role="dialog"][aria-label]').filter({ has: page.getByRole('button', { name: 'Skip' }) });
const storedFlag = (page) => page.evaluate(() => localStorage.getItem('penmar-tutorial-done'));

// The ring lies 10 px around the anchor.
async function assertRinged(page, anchor) {
  const ring = await page.getByTestId('tour-ring').boundingBox();
  const target = await page.locator(anchor).boundingBox();
  for (const [ringValue, expected] of [
    [ring.x, target.x - 10],
    [ring.y, target.y - 10],
    [ring.width, target.width + 20],
    [ring.height, target.height + 20],
  ]) {
    assert.ok(Math.abs(ringValue - expected) < 1, `${anchor}: ring ${JSON.stringify(ring)}, anchor ${JSON.stringify(target)}`);
  }
}

test('a first run walks the eight steps and "Done" is remembered', async (t) => {
  const harness = await start(t);
  const { page } = harness;

  for (const [index, title] of titles.entries()) {
    await card(page).and(page.getByRole('dialog', { name: title })).waitFor();
    // The spotlight moves over 250 ms; it is measured where it comes to rest.
    await page.waitForTimeout(300);
    await assertRinged(page, anchors[index]);
    assert.equal(await card(page).getByText(`${index + 1}/8`).count(), 1);
    assert.equal(await page.getByRole('button', { name: '←' }).count(), index === 0 ? 0 : 1);
    if (index === 0) {
      // Clicks go through the dimming to the application underneath.
      await page.getByRole('button', { name: 'Switch to light mode' }).click();
      assert.equal(await page.locator('html').getAttribute('data-theme'), 'light');
    }
    if (index < titles.length - 1) await page.getByRole('button', { name: 'Next →' }).click();
  }
  assert.equal(await storedFlag(page), null);
  await page.getByRole('button', { name: 'Done' }).click();
  await card(page).waitFor({ state: 'detached' });
  assert.equal(await storedFlag(page), '1');

  await page.reload();
  await page.getByText('The Salt Road').first().waitFor();
  await page.waitForTimeout(1000);
  assert.equal(await card(page).count(), 0);
  assert.deepEqual(harness.pageErrors, []);
});

test('"Skip" ends the tour for good, and the card follows its anchor on a resize', async (t) => {
  const harness = await start(t);
  const { page } = harness;

  await page.getByRole('dialog', { name: 'Projects & Chapters' }).waitFor();
  await page.getByRole('button', { name: 'Next →' }).click();
  await page.getByRole('dialog', { name: 'World Board' }).waitFor();
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.waitForTimeout(300);
  await assertRinged(page, '#tut-worldboard');

  await page.getByRole('button', { name: 'Skip' }).click();
  await card(page).waitFor({ state: 'detached' });
  assert.equal(await page.getByTestId('tour-dimming').count(), 0);
  assert.equal(await storedFlag(page), '1');
  await page.reload();
  await page.getByText('The Salt Road').first().waitFor();
  await page.waitForTimeout(1000);
  assert.equal(await card(page).count(), 0);
  assert.deepEqual(harness.pageErrors, []);
});
