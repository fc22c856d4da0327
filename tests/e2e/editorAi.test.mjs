// The AI inside the chapter editor, in Chromium against the real chapter
// commands and the loopback AI proxy double: autocomplete, the inline
// assistant and scene ghost-writing.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { plainAnswer, sseDone, sseLine, startDoubleForPage, streamAnswer, streamOf } from '../doubles/ai-proxy.mjs';
import { startHarness } from './harness.mjs';

async function startWithProject(t) {
  const ai = await startDoubleForPage(t);

  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  const project = await harness.call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  await harness.page.goto(harness.url);
  await harness.page.locator('[data-testid="chapter-editor"][contenteditable="true"]').waitFor();
  return { ai, harness, page: harness.page, projectId: project.id, chapterId: project.chapters[0].id };
}

function editorText(page) {
  return page.getByTestId('chapter-editor').evaluate((element) => element.innerText);
}

async function waitForEditorText(page, expected) {
  await page.waitForFunction(
    (text) => document.querySelector('[data-testid="chapter-editor"]')?.innerText.replace(/\n+$/, '') === text,
    expected,
    { timeout: 10_000 },
  );
}

async function typeInEditor(page, text) {
  await page.getByTestId('chapter-editor').click();
  await page.keyboard.press('End');
  await page.keyboard.type(text);
}

test('an autocomplete suggestion appears after a pause and Tab accepts it; no ghost reaches the file', async (t) => {
  const { ai, harness, page, projectId, chapterId } = await startWithProject(t);
  ai.enqueue('chat', plainAnswer('The tide came in.'));

  await typeInEditor(page, 'She walked along the shore until the light was gone ');
  const ghost = page.locator('[data-testid="chapter-editor"] [aria-hidden="true"]', { hasText: 'The tide came in.' });
  await ghost.waitFor({ timeout: 10_000 });
  // Other features (the world extraction) may ask the service too; only the
  // suggestion is a chat request.
  const suggestions = ai.requests.filter((request) => request.task === 'chat');
  assert.equal(suggestions.length, 1);
  assert.equal(suggestions[0].body.messages[1].content, 'She walked along the shore until the light was gone ');

  await page.keyboard.press('Tab');
  await waitForEditorText(page, 'She walked along the shore until the light was gone  The tide came in.');
  assert.equal(await ghost.count(), 0);

  // Autosave writes the accepted text, and never a suggestion.
  const until = Date.now() + 10_000;
  while (Date.now() < until && !(await harness.call('load_chapter', { projectId, chapterId })).includes('The tide came in.')) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const file = await harness.call('load_chapter', { projectId, chapterId });
  assert.match(file, /The tide came in\./);
  assert.doesNotMatch(file, /"ghost"/);
  assert.deepEqual(ai.rejections, []);
});

test('Ctrl+K streams an instruction’s answer at the caret, and Escape puts the text back', async (t) => {
  const { ai, page } = await startWithProject(t);
  let release;
  const held = new Promise((resolve) => (release = resolve));
  ai.enqueue('chat', streamAnswer([sseLine(' Rain'), sseLine(' fell.'), { wait: held }, sseLine(' More.'), '\n', sseDone]));

  await typeInEditor(page, 'The night was long.');
  // With Shift held the key reads "K", which is not the shortcut.
  await page.keyboard.press('Control+Shift+K');
  await page.waitForTimeout(100);
  assert.equal(await page.getByTestId('inline-prompt-box').count(), 0);
  await page.keyboard.press('Control+k');
  const input = page.getByPlaceholder('Rewrite, expand, change tone…');
  await input.waitFor();
  await input.fill('continue the scene');
  await input.press('Enter');

  await waitForEditorText(page, 'The night was long. Rain fell.');
  await page.getByText('Writing… press Esc or click to stop').waitFor();
  assert.equal(await page.getByTestId('chapter-editor').getAttribute('contenteditable'), 'false');
  const body = ai.requests.find((request) => request.task === 'chat').body;
  assert.match(body.messages[1].content, /^Instruction: continue the scene\n\nDocument context \(for reference only\):\n"""\nThe night was long.\n"""/);

  await page.keyboard.press('Escape');
  await waitForEditorText(page, 'The night was long.');
  await page.getByText('Writing… press Esc or click to stop').waitFor({ state: 'detached' });
  release();
  await page.locator('[data-testid="chapter-editor"][contenteditable="true"]').waitFor();
  assert.equal(await editorText(page).then((text) => text.trim()), 'The night was long.');
});

test('a quick action over a selection replaces it with the streamed answer', async (t) => {
  const { ai, page } = await startWithProject(t);
  ai.enqueue('chat', streamOf(['She ', 'ran.']));

  await typeInEditor(page, 'She moved very quickly away.');
  await page.keyboard.press('Shift+Home');
  await page.getByRole('toolbar').getByRole('button', { name: 'Shorten' }).waitFor();
  await page.getByRole('toolbar').getByRole('button', { name: 'Shorten' }).dispatchEvent('mousedown');

  await waitForEditorText(page, 'She ran.');
  const body = ai.requests.find((request) => request.task === 'chat').body;
  assert.match(body.messages[1].content, /^Instruction: Condense this to its essential meaning without losing emotional impact\.\n\nText to apply it to:\n"""\nShe moved very quickly away\.\n"""/);
});

test('a scene from the Ghost Write panel arrives as paragraphs after a separator', async (t) => {
  const { ai, page } = await startWithProject(t);
  ai.enqueue('chat', streamAnswer([sseLine('The door opened.'), sseLine('\n\nShe stepped in.'), sseDone]));

  await typeInEditor(page, 'Chapter start.');
  await page.locator('#tut-chat').click();
  await page.getByRole('button', { name: '✦ Ghost Write' }).click();
  await page.getByPlaceholder(/^Elena confronts Marcus/).fill('A door opens');
  await page.getByRole('button', { name: '✦ Write Scene' }).click();

  await page.waitForFunction(
    () => [...document.querySelectorAll('[data-testid="chapter-editor"] p')].map((p) => p.textContent).join('|') ===
      'Chapter start.|* * *|The door opened.|She stepped in.',
    null,
    { timeout: 10_000 },
  );
  assert.deepEqual(ai.rejections, []);
});

function paragraphsOf(page) {
  return page.locator('[data-testid="chapter-editor"] p').evaluateAll((blocks) => blocks.map((block) => block.textContent));
}

async function waitForParagraphs(page, expected) {
  await page.waitForFunction(
    (text) =>
      document.querySelector('[data-testid="chapter-editor"]')?.isContentEditable &&
      JSON.stringify([...document.querySelectorAll('[data-testid="chapter-editor"] p')].map((p) => p.textContent)) === text,
    JSON.stringify(expected),
    { timeout: 10_000 },
  ).catch(async (error) => {
    assert.deepEqual(await paragraphsOf(page), expected);
    throw error;
  });
}

// Two paragraphs with the caret at the start of the second: the answer lands inside the chapter,
// neither before the caret nor at the chapter's end, where a caret put anywhere by default would be.
async function caretAtStartOfSecond(page) {
  await page.getByTestId('chapter-editor').click();
  await page.keyboard.type('Second.');
  await page.keyboard.press('Home');
  await page.keyboard.type('The night was long.');
  await page.keyboard.press('Enter');
}

for (const [name, start, written] of [
  [
    'an instruction from Ctrl+K at the caret',
    async (page) => {
      await caretAtStartOfSecond(page);
      await page.keyboard.press('Control+k');
      const input = page.getByPlaceholder('Rewrite, expand, change tone…');
      await input.fill('continue');
      await input.press('Enter');
    },
    ['The night was long.', 'Rain fell. Second.'],
  ],
  [
    'a quick action over a selection',
    async (page) => {
      await caretAtStartOfSecond(page);
      await page.keyboard.press('Shift+End');
      const shorten = page.getByRole('toolbar').getByRole('button', { name: 'Shorten' });
      await shorten.waitFor();
      await shorten.dispatchEvent('mousedown');
    },
    ['The night was long.', 'Rain fell. '],
  ],
]) {
  test(`after ${name} the writer types on right after the answer, without a click`, async (t) => {
    const { ai, page } = await startWithProject(t);
    ai.enqueue('chat', streamOf(['Rain ', 'fell. ']));

    await start(page);
    await waitForParagraphs(page, written);
    await page.keyboard.type('Yes');
    await waitForParagraphs(page, written.map((paragraph) => paragraph.replace('fell. ', 'fell. Yes')));
    assert.deepEqual(ai.rejections, []);
  });
}

test('a writer who went to the chat box while an answer streamed types on there', async (t) => {
  const { ai, page } = await startWithProject(t);
  let release;
  const held = new Promise((resolve) => (release = resolve));
  ai.enqueue('chat', streamAnswer([sseLine(' Rain'), '\n', { wait: held }, sseDone, '\n']));

  await typeInEditor(page, 'The night was long.');
  await page.keyboard.press('Control+k');
  const input = page.getByPlaceholder('Rewrite, expand, change tone…');
  await input.fill('continue');
  await input.press('Enter');
  await waitForEditorText(page, 'The night was long. Rain');
  await page.locator('#tut-chat').click();
  const chatBox = page.getByPlaceholder('Ask your co-author… (Enter to send)');
  await chatBox.click();
  release();
  await page.getByText('Writing… press Esc or click to stop').waitFor({ state: 'detached' });
  await page.locator('[data-testid="chapter-editor"][contenteditable="true"]').waitFor();

  await page.keyboard.type('Why?');
  assert.equal(await chatBox.inputValue(), 'Why?');
  assert.deepEqual(await paragraphsOf(page), ['The night was long. Rain']);
});
