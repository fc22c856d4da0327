// The keyboard in the dialogs drawn over a dimmed window, in Chromium: Tab and Shift+Tab go round
// the dialog's own controls and never reach what lies behind it, the dialog on top keeps the
// keyboard, and once the dialog closes the focus is back where the writer left it.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHarness } from './harness.mjs';
import { openPage } from './openPage.mjs';
import { chapterDocument } from './projectFiles.mjs';

const editor = '[data-testid="chapter-editor"]';

// Where the focus is: whether it lies inside the dialog headed `heading`, which element it is (a
// number the page keeps for it), and a name to read in a failure.
function focusIn(page, heading) {
  return page.evaluate((heading) => {
    const focused = document.activeElement;
    const dialog = [...document.querySelectorAll('h2')].find((element) => element.textContent.includes(heading))?.closest('.fixed');
    window.__elementNumbers ??= new WeakMap();
    if (!window.__elementNumbers.has(focused)) window.__elementNumbers.set(focused, (window.__elementCount = (window.__elementCount ?? 0) + 1));
    return {
      inside: dialog !== undefined && dialog.contains(focused),
      index: window.__elementNumbers.get(focused),
      name: focused.getAttribute('aria-label') || focused.getAttribute('placeholder') || focused.textContent.trim().slice(0, 40) || focused.tagName,
    };
  }, heading);
}

// Presses Tab until the focus comes back to where it started and returns the controls it passed,
// checking that each lies inside the dialog.
async function tabRound(page, heading) {
  const start = await focusIn(page, heading);
  assert.ok(start.inside, `the dialog has the focus when it opens, not ${start.name}`);
  const round = [start];
  for (let presses = 0; presses < 40; ++presses) {
    await page.keyboard.press('Tab');
    const now = await focusIn(page, heading);
    assert.ok(now.inside, `Tab left the dialog for ${now.name} after ${round.map((stop) => stop.name).join(', ')}`);
    if (now.index === start.index) return round;
    round.push(now);
  }
  throw new Error(`Tab never came back to ${start.name}`);
}

const headerButton = (title) => `header button[title^="${title}"]`;

// Each dialog: where the focus is when the writer opens it by keyboard (null: through the project
// switcher, which is gone once the dialog shows) and the key that opens it, controls its round must
// pass, how it is closed when not by Escape, and the text it shows once it has loaded what it needs
// (its controls change until then). Opened from the chapter, the dialog gives the chapter its caret
// back where it was.
const dialogs = [
  { heading: 'Export Manuscript', opener: '#tut-export', passes: ['×', 'Manuscript title…', 'Cancel'] },
  { heading: 'Adaptation Agents', opener: '#tut-adapt', passes: ['×', 'Chapter', 'Generate'], ready: /^Ready to adapt "/ },
  { heading: 'AI Global Change', opener: editor, key: 'Control+Shift+G', passes: ['×', 'Cancel'] },
  { heading: 'Find & Replace', opener: headerButton('Find & Replace'), passes: ['×', 'Search across all chapters…', 'Cancel'] },
  { heading: 'Sign in to Penmar', opener: '#tut-account button', passes: ['Continue at'] },
  { heading: 'Sprint Mode', opener: editor, key: 'F11', passes: ['Cancel', 'Start Sprint'] },
  { heading: 'New Project', opener: null, passes: ['My Novel', 'Cancel'], close: 'Cancel' },
];

test('Tab and Shift+Tab go round each dialog, and the focus returns where it was when it closes', async (t) => {
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  const { page } = harness;
  const project = await harness.call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  await harness.call('create_chapter', { projectId: project.id, title: 'Harbour' });
  const chapter = { projectId: project.id, chapterId: project.chapters[0].id };
  const text = 'Mara came ashore.';

  for (const { heading, opener, key = 'Enter', passes, close, ready } of dialogs) {
    await t.test(heading, async () => {
      await harness.call('save_chapter', { ...chapter, content: chapterDocument(text), wordCount: 3 });
      await openPage(harness);
      if (opener === null) {
        await page.locator('#tut-sidebar button').first().click();
        await page.getByRole('menuitem', { name: '+ New Project' }).click();
      } else if (opener === editor) {
        // The caret goes to the end of the text.
        const words = page.locator(editor).getByText(text);
        const { width, height } = await words.boundingBox();
        await words.click({ position: { x: width - 1, y: height / 2 } });
        await page.keyboard.press(key);
      } else {
        await page.locator(opener).focus();
        await page.keyboard.press(key);
      }
      await page.getByRole('heading', { name: heading }).waitFor();
      if (ready) await page.getByText(ready).waitFor();

      const round = await tabRound(page, heading);
      const names = round.map((stop) => stop.name);
      for (const name of passes) assert.ok(names.some((each) => each.startsWith(name)), `${name} in ${names.join(', ')}`);
      // Shift+Tab from the first control goes round the other way, to the last.
      await page.keyboard.press('Shift+Tab');
      assert.deepEqual(await focusIn(page, heading), round.at(-1));
      await page.keyboard.press('Shift+Tab');
      assert.deepEqual(await focusIn(page, heading), round.at(-2) ?? round[0]);

      if (close) await page.getByRole('button', { name: close }).click();
      else await page.keyboard.press('Escape');
      await page.getByRole('heading', { name: heading }).waitFor({ state: 'detached' });
      if (opener !== null) {
        assert.equal(await page.locator(opener).evaluate((element) => element === document.activeElement), true, 'the focus is back');
      }
      if (opener === editor) {
        await page.keyboard.type(' Then the tide.');
        assert.equal(await page.locator(editor).textContent(), `${text} Then the tide.`);
      }
      assert.deepEqual(harness.pageErrors, []);
    });
  }
});

test('the dialog on top keeps the keyboard, also against focus taken behind it', async (t) => {
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  const { page } = harness;
  await harness.call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  await openPage(harness);

  await page.locator('#tut-export').click();
  const title = page.getByPlaceholder('Manuscript title…');
  await title.waitFor();
  assert.equal(await title.evaluate((element) => element === document.activeElement), true);

  // The chapter behind the dialog takes the focus; it comes back to the dialog's field.
  await page.locator(editor).evaluate((element) => element.focus());
  assert.equal(await title.evaluate((element) => element === document.activeElement), true);

  // Find & Replace opens beneath the Export dialog, which is drawn over it and keeps the keyboard.
  await page.keyboard.press('Control+Shift+H');
  await page.getByRole('heading', { name: 'Find & Replace' }).waitFor();
  assert.equal(await title.evaluate((element) => element === document.activeElement), true);
  await tabRound(page, 'Export Manuscript');

  // Escape closes both; the focus goes back to the button that opened the first.
  await page.keyboard.press('Escape');
  await page.getByRole('heading', { name: 'Export Manuscript' }).waitFor({ state: 'detached' });
  await page.getByRole('heading', { name: 'Find & Replace' }).waitFor({ state: 'detached' });
  assert.equal(await page.locator('#tut-export').evaluate((element) => element === document.activeElement), true);
  assert.deepEqual(harness.pageErrors, []);
});
