import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHarness } from './harness.mjs';

const sidebarRows = '#tut-sidebar [data-chapter-id]';

test('on start the page lists the projects once and opens the newest at its first chapter', async (t) => {
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  const { page, call } = harness;

  const older = await call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  // Time stamps are whole seconds; the newer project must be newer on disk.
  await new Promise((resolve) => setTimeout(resolve, 1100));
  const newer = await call('create_project', { title: 'Night Train', genre: 'Novella' });
  await call('create_chapter', { projectId: newer.id, title: 'Departure' });
  // The first chapter by order is not the first one listed in meta.json.
  const departure = (await call('open_project', { projectId: newer.id })).chapters[1];
  await call('reorder_chapters', { projectId: newer.id, chapterIds: [departure.id, newer.chapters[0].id] });

  await page.goto(harness.url);
  await page.locator(sidebarRows).first().waitFor();

  const switcher = page.locator('#tut-sidebar button').first();
  assert.equal(await switcher.textContent(), 'Night Train');
  assert.deepEqual(await page.locator(`${sidebarRows} span.truncate`).allTextContents(), ['Departure', 'Chapter 1']);
  const activeRow = page.locator(sidebarRows).filter({ has: page.locator('.bg-amber-400') });
  assert.equal(await activeRow.getAttribute('data-chapter-id'), departure.id);

  const commands = harness.relayed.map((call) => call.cmd);
  assert.equal(commands.filter((cmd) => cmd === 'list_projects').length, 1);
  assert.deepEqual(
    harness.relayed.filter((call) => call.cmd === 'open_project').map((call) => call.args),
    [{ projectId: newer.id }],
  );
  assert.notEqual(older.id, newer.id);
  assert.deepEqual(harness.pageErrors, []);
  assert.deepEqual(harness.blockedRequests, []);
});

test('the page carries the icon, title and theme it starts with', async (t) => {
  const harness = await startHarness();
  t.after(() => harness.close());
  const { page } = harness;

  await page.locator('header').waitFor();
  assert.equal(await page.title(), 'Penmar Studio');
  assert.equal(await page.locator('html').getAttribute('lang'), 'en');
  assert.equal(await page.locator('html').getAttribute('data-theme'), 'dark');
  const icon = page.locator('link[rel="icon"]');
  assert.equal(await icon.getAttribute('type'), 'image/svg+xml');
  const iconUrl = new URL(await icon.getAttribute('href'), harness.url);
  assert.equal(iconUrl.pathname, '/Penmar.svg');
  const response = await page.request.get(iconUrl.href);
  assert.equal(response.status(), 200);
  assert.match(await response.text(), /<svg/);
});
