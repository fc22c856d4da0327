import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHarness } from './harness.mjs';

// Notes the theme on the root element at the moment the frame first renders.
function watchFirstRender() {
  new MutationObserver((_, observer) => {
    const root = document.getElementById('root');
    if (!root || root.childElementCount === 0) return;
    window.__themeAtFirstRender = document.documentElement.getAttribute('data-theme');
    observer.disconnect();
  }).observe(document, { childList: true, subtree: true });
}

test('the chosen theme is stored and applied before the first render after a reload', async (t) => {
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  const { page, call } = harness;
  // With a project there is no New Project dialog to cover the header.
  await call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  await harness.context.addInitScript(watchFirstRender);
  await page.goto(harness.url);

  const toLight = page.getByRole('button', { name: 'Switch to light mode' });
  await toLight.waitFor();
  assert.equal(await page.evaluate(() => window.__themeAtFirstRender), 'dark');
  const background = () => page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--color-stone-950').trim());
  assert.equal(await background(), 'oklch(14.7% .004 49.25)');

  await toLight.click();
  assert.equal(await page.locator('html').getAttribute('data-theme'), 'light');
  assert.equal(await page.evaluate(() => localStorage.getItem('penmar-theme')), '{"state":{"theme":"light"},"version":0}');
  assert.equal(await background(), 'oklch(98.7% .003 75)');

  await page.reload();
  await page.getByRole('button', { name: 'Switch to dark mode' }).waitFor();
  assert.equal(await page.evaluate(() => window.__themeAtFirstRender), 'light');
  assert.equal(await background(), 'oklch(98.7% .003 75)');
  assert.deepEqual(harness.pageErrors, []);
});

test('sprint mode hides the header and the side columns without unmounting them', async (t) => {
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  const { page, call } = harness;
  await call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  await page.goto(harness.url);
  await page.locator('#tut-sidebar [data-chapter-id]').first().waitFor();
  await page.getByTitle('Cork Board').click();
  await page.getByText('Cork Board', { exact: true }).waitFor();

  // Something only a mounted sidebar remembers: the open switcher list.
  await page.locator('#tut-sidebar button').first().click();
  await page.getByRole('menuitem', { name: '+ New Project' }).waitFor();

  const hidden = ['header', '#tut-sidebar', '#tut-beta'];
  const visibility = () => Promise.all(hidden.map((selector) => page.locator(selector).isVisible()));
  assert.deepEqual(await visibility(), [true, true, true]);

  await page.keyboard.press('F11');
  await page.locator('header').waitFor({ state: 'hidden' });
  assert.deepEqual(await visibility(), [false, false, false]);
  assert.equal(await page.locator('header').count(), 1);
  assert.equal(await page.getByText('Cork Board', { exact: true }).count(), 0);
  assert.equal(await page.locator('main').isVisible(), true);

  await page.keyboard.press('F11');
  await page.locator('header').waitFor();
  assert.deepEqual(await visibility(), [true, true, true]);
  assert.equal(await page.getByRole('menuitem', { name: '+ New Project' }).isVisible(), true);
  assert.equal(await page.getByText('Cork Board', { exact: true }).isVisible(), true);

  await page.getByTitle('Sprint Mode (F11)').click();
  await page.locator('header').waitFor({ state: 'hidden' });
  await page.keyboard.press('Escape');
  await page.locator('header').waitFor();
  assert.deepEqual(harness.pageErrors, []);
});

test('Ctrl+Shift+H opens and closes Find & Replace, also over the World Board', async (t) => {
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  const { page, call } = harness;
  await call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  await page.goto(harness.url);
  await page.locator('#tut-sidebar [data-chapter-id]').first().waitFor();

  await page.getByTitle('World Board').click();
  await page.getByText('World Board', { exact: true }).waitFor();
  await page.keyboard.press('Control+Shift+H');
  const findReplace = page.getByText('Find & Replace', { exact: true });
  await findReplace.waitFor();
  // The dialog lies over the board: the point at the centre of its title
  // belongs to the title, not to the board below.
  const box = await findReplace.boundingBox();
  const onTop = await page.evaluate(
    ({ x, y }) => document.elementFromPoint(x, y)?.textContent,
    { x: box.x + box.width / 2, y: box.y + box.height / 2 },
  );
  assert.equal(onTop, 'Find & Replace');

  await page.keyboard.press('Control+Shift+H');
  await findReplace.waitFor({ state: 'detached' });
  assert.equal(await page.getByText('World Board', { exact: true }).isVisible(), true);
  assert.deepEqual(harness.pageErrors, []);
});
