// Sprint mode in Chromium as the writer meets it: the controls fade and the progress bar glides as
// their own styles say (the page's base rules must not override them), and the words typed right
// after starting land in the chapter.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHarness } from './harness.mjs';
import { openPage } from './openPage.mjs';
import { waitForValue } from './projectFiles.mjs';

const saveDelayMs = 1500;

async function startWithChapter(t, text) {
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  await harness.call('create_project', { title: 'Night Train', genre: 'Novel' });
  const { page } = harness;
  await openPage(harness);
  const editor = page.getByTestId('chapter-editor');
  await editor.click();
  await page.keyboard.type(text);
  return { harness, page, editor };
}

function transitionOf(page, selector) {
  return page.locator(selector).first().evaluate((element) => {
    const style = getComputedStyle(element);
    return `${style.transitionProperty} ${style.transitionDuration}`;
  });
}

test('sprint controls fade over 300 ms and the progress bar glides over 700 ms; other elements keep the theme fade', async (t) => {
  const { harness, page } = await startWithChapter(t, 'Already here.');
  await page.keyboard.press('F11');
  await page.getByLabel('Word count goal').fill('10');
  await page.getByRole('button', { name: 'Start Sprint' }).click();
  await page.getByTestId('sprint-progress').waitFor();

  const expected = [
    ['[data-testid="sprint-progress"]', 'opacity 0.3s'],
    ['[data-testid="ambient-sound-player"]', 'opacity 0.3s'],
    ['[data-testid="sprint-progress-fill"]', 'width 0.7s'],
    // Elements whose classes set no transition: the frame's fade of a theme switch.
    ['[data-testid="sprint-count"]', 'background-color, border-color, color 0.12s, 0.12s, 0.12s'],
    ['button:has-text("Exit Sprint")', 'background-color, border-color, color, opacity, box-shadow 0.12s, 0.12s, 0.12s, 0.12s, 0.12s'],
  ];
  for (const [selector, transition] of expected) {
    assert.equal(await transitionOf(page, selector), transition, selector);
  }

  // The bar's width really moves over time once autosave counts the new words.
  await page.keyboard.type(' Two more');
  const fill = page.getByTestId('sprint-progress-fill');
  await waitForValue(
    () => fill.evaluate((element) => element.getAnimations().map((animation) => animation.transitionProperty)),
    (running) => running.includes('width'),
    saveDelayMs + 5000,
  );
  assert.deepEqual(harness.pageErrors, []);
});

test('the first words typed after starting a sprint reach the chapter', async (t) => {
  const starts = [
    ['the Start Sprint button', (page) => page.getByRole('button', { name: 'Start Sprint' }).click()],
    // Enter starts the sprint; it must not also break the chapter's paragraph.
    ['Enter in the goal field', (page) => page.getByLabel('Word count goal').press('Enter')],
  ];
  for (const [how, start] of starts) {
    await t.test(how, async (t) => {
      const { harness, page, editor } = await startWithChapter(t, 'Already here.');
      await page.keyboard.press('F11');
      await page.getByLabel('Word count goal').waitFor();
      await start(page);
      await page.getByTestId('sprint-progress').waitFor();

      await page.keyboard.type(' First words.');
      assert.equal(await editor.textContent(), 'Already here. First words.');
      assert.equal(await editor.locator('p').count(), 1);
      assert.deepEqual(harness.pageErrors, []);
    });
  }
});
