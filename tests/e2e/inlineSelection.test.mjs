// The inline assistant's quick actions over the selections a browser really
// makes: select-all in a chapter that ends with an empty paragraph, and a
// triple-click on the last paragraph before such an empty one. Both end on
// the empty paragraph itself rather than in text; the answer must still
// stream into their place, and the empty paragraph, of which nothing was
// selected, stays.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startDoubleForPage, streamOf } from '../doubles/ai-proxy.mjs';
import { startHarness } from './harness.mjs';
import { chapterDocument } from './projectFiles.mjs';

const paragraphs = (page) =>
  page.locator('[data-testid="chapter-editor"] p').evaluateAll((blocks) => blocks.map((block) => block.textContent));

for (const [name, select, after] of [
  [
    'select-all in a chapter that ends with an empty paragraph',
    async (page) => {
      await page.getByText('The lamps went out.').click();
      await page.keyboard.press('Control+a');
    },
    ['Calm words.', ''],
  ],
  [
    'a triple-click on the last paragraph before an empty one',
    (page) => page.getByText('She ran home.').click({ clickCount: 3 }),
    ['The lamps went out.', 'Calm words.', ''],
  ],
]) {
  test(`a quick action over ${name} streams its answer into the selection's place`, async (t) => {
    const ai = await startDoubleForPage(t);
    const harness = await startHarness({ open: false });
    t.after(() => harness.close());
    const project = await harness.call('create_project', { title: 'The Salt Road', genre: 'Novel' });
    await harness.call('save_chapter', {
      projectId: project.id,
      chapterId: project.chapters[0].id,
      content: chapterDocument('The lamps went out.', 'She ran home.', ''),
      wordCount: 7,
    });
    const { page } = harness;
    await page.goto(harness.url);
    await page.getByText('She ran home.').waitFor();
    ai.enqueue('chat', streamOf(['Calm ', 'words.']));

    await select(page);
    const rewrite = page.getByRole('toolbar').getByRole('button', { name: 'Rewrite' });
    await rewrite.waitFor();
    await rewrite.dispatchEvent('mousedown');

    await page.waitForFunction(
      (expected) =>
        JSON.stringify([...document.querySelectorAll('[data-testid="chapter-editor"] p')].map((block) => block.textContent)) ===
        expected,
      JSON.stringify(after),
      { timeout: 10_000 },
    );
    await page.locator('[data-testid="chapter-editor"][contenteditable="true"]').waitFor();
    assert.deepEqual(await paragraphs(page), after);
    const request = ai.requests.find((candidate) => candidate.task === 'chat');
    assert.match(request.body.messages[1].content, /^Instruction: Rewrite this passage/);
    assert.deepEqual(harness.pageErrors, []);
    assert.deepEqual(ai.rejections, []);
  });
}
