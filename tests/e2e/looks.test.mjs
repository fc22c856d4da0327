// How the page looks and answers the keyboard in Chromium, read from computed styles and layout:
// boxes that cut text at a line, rows the keyboard reaches, and a first-run tour whose spotlights
// show what they name. Whether text can be read in both themes is contrast.test.mjs's.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHarness } from './harness.mjs';
import { openPage } from './openPage.mjs';
import { chapterDocument } from './projectFiles.mjs';

async function startWith(t, { firstRun = false, viewport } = {}) {
  const harness = await startHarness({ open: false, firstRun });
  t.after(() => harness.close());
  if (viewport) await harness.page.setViewportSize(viewport);
  return harness;
}

// Waits until no colour is fading, so computed colours are the final ones.
async function settled(page) {
  await page.waitForFunction(() => document.getAnimations().every((animation) => !(animation instanceof CSSTransition)));
}

test('a related passage is cut at the end of its fourth line, with nothing of the fifth showing', async (t) => {
  const harness = await startWith(t);
  const { page } = harness;
  const passage = Array.from({ length: 12 }, (_, index) => `Sentence ${index + 1} of a long passage about the harbour.`).join(' ');
  // The Story Bible's answer is given here, so the test does not depend on what Chroma holds.
  await page.route('**/__penmar/call', async (route) => {
    const { cmd } = route.request().postDataJSON();
    if (cmd !== 'query_bible') return route.fallback();
    return route.fulfill({ json: { ok: { passages: [passage, 'A short one.'], distances: [0, 0] } } });
  });
  await harness.call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  await openPage(harness);
  await page.getByTestId('chapter-editor').click();
  await page.keyboard.type('The tide turned.');
  await page.getByTestId('bible-passage').first().waitFor();

  const lines = await page.getByTestId('bible-passage').evaluateAll((boxes) =>
    boxes.map((box) => {
      // What the box shows: the text's line boxes against the edge that clips them.
      const text = document.createTreeWalker(box, NodeFilter.SHOW_TEXT).nextNode();
      let clip = text.parentElement;
      while (getComputedStyle(clip).overflow === 'visible') clip = clip.parentElement;
      const clipBottom = clip.getBoundingClientRect().bottom - parseFloat(getComputedStyle(clip).borderBottomWidth);
      const range = document.createRange();
      range.selectNodeContents(text);
      const tops = new Map();
      for (const rect of range.getClientRects()) if (rect.height > 0) tops.set(Math.round(rect.top), rect.bottom);
      const shown = [...tops].filter(([top]) => top < clipBottom - 0.5);
      return {
        shown: shown.length,
        partly: shown.filter(([, bottom]) => bottom > clipBottom + 0.5).length,
      };
    }),
  );
  assert.deepEqual(lines, [
    { shown: 4, partly: 0 },
    { shown: 1, partly: 0 },
  ]);
  assert.deepEqual(harness.pageErrors, []);
});

test('the keyboard reaches each chapter row, opens it, and shows its buttons while they have the focus', async (t) => {
  const harness = await startWith(t);
  const project = await harness.call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  const second = await harness.call('create_chapter', { projectId: project.id, title: 'The Storm' });
  await harness.call('save_chapter', { projectId: project.id, chapterId: second.id, content: chapterDocument('The storm broke.'), wordCount: 3 });
  await openPage(harness);
  const { page } = harness;
  const titles = { [project.chapters[0].id]: project.chapters[0].title, [second.id]: second.title };

  // From the "New chapter" button, Tab walks through the rows in order.
  await page.getByTitle('New chapter').focus();
  const walk = [];
  for (let step = 0; step < 6; step += 1) {
    await page.keyboard.press('Tab');
    await settled(page);
    const [chapterId, control, shown] = await page.evaluate(() => {
      const focused = document.activeElement;
      const row = focused.closest('[data-chapter-id]');
      // How visible the focused control is, through the opacity of everything around it.
      let opacity = 1;
      for (let node = focused; node !== null && node !== row?.parentElement; node = node.parentElement) {
        opacity *= Number(getComputedStyle(node).opacity);
      }
      return [row?.dataset.chapterId, focused.getAttribute('aria-label') ?? 'row', opacity];
    });
    walk.push(`${titles[chapterId] ?? 'outside the rows'}: ${control} ${shown}`);
  }
  const [first] = project.chapters;
  assert.deepEqual(walk, [
    `${first.title}: row 1`,
    `${first.title}: Rename chapter 1`,
    `${first.title}: Delete chapter 1`,
    'The Storm: row 1',
    'The Storm: Rename chapter 1',
    'The Storm: Delete chapter 1',
  ]);

  // Back on the second row, Enter opens its chapter.
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Enter');
  await page.getByTestId('chapter-editor').getByText('The storm broke.').waitFor();
  assert.deepEqual(harness.pageErrors, []);
});

test('the first-run tour spotlights its places above the New Project dialog, its cards inside a 1400 × 900 window', async (t) => {
  const harness = await startWith(t, { firstRun: true, viewport: { width: 1400, height: 900 } });
  const { page } = harness;
  await page.goto(harness.url);
  await page.getByRole('heading', { name: 'New Project' }).waitFor();

  const titles = ['Projects & Chapters', 'World Board', 'Cork Board', 'Sprint Mode', 'Ambient Music', 'Export', 'Adaptation Agents', 'AI Beta Reader'];
  const targets = ['#tut-sidebar', '#tut-worldboard', '#tut-corkboard', '#tut-sprint', '#tut-music', '#tut-export', '#tut-adapt', '#tut-beta'];
  for (const [index, title] of titles.entries()) {
    const card = page.getByRole('dialog', { name: title });
    await card.waitFor();
    await settled(page);
    // Whatever lies over the middle of the spotlit element, below the tour's own layers, must
    // paint nothing: no colour, no blur.
    const covers = await page.evaluate((target) => {
      const anchor = document.querySelector(target);
      const box = anchor.getBoundingClientRect();
      const above = [];
      // An overlay may be mounted inside the anchor (the sidebar holds its own dialog); it still
      // lies over the anchor's content.
      const inOverlay = (element) => {
        for (let node = element; node !== anchor; node = node.parentElement) {
          if (getComputedStyle(node).position === 'fixed') return true;
        }
        return false;
      };
      for (const element of document.elementsFromPoint(box.left + box.width / 2, box.top + box.height / 2)) {
        if (anchor.contains(element) && !inOverlay(element)) break;
        const style = getComputedStyle(element);
        const painted = style.backgroundColor !== 'rgba(0, 0, 0, 0)' || style.backdropFilter !== 'none';
        if (painted) above.push(`${element.tagName.toLowerCase()}.${element.className}`);
      }
      return above;
    }, targets[index]);
    assert.deepEqual(covers, [], `${title}: the spotlight falls on something drawn over ${targets[index]}`);
    const box = await card.boundingBox();
    assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= 1400 && box.y + box.height <= 900, `${title}: ${JSON.stringify(box)}`);
    if (index < titles.length - 1) await card.getByRole('button', { name: 'Next →' }).click();
  }

  // The dialog still works through the dimming.
  await page.getByLabel('Title').fill('The Salt Road');
  await page.getByRole('button', { name: 'Create Project' }).click();
  await page.locator('#tut-sidebar [data-chapter-id]').first().waitFor();
  assert.deepEqual(harness.pageErrors, []);
});

// Text in a colour family keeps the palette step the design names in the dark theme, where it
// reads; the light theme draws it deeper so it reads on the pale panels. A dark surface in the light
// theme keeps the dark theme's colours.
test('family colours are the palette steps in the dark theme and deeper tones in the light one', async (t) => {
  const harness = await startWith(t);
  await harness.call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  await openPage(harness);
  const { page } = harness;
  await page.locator('#tut-adapt').click();
  await page.getByText(/^Ready to adapt/).waitFor();

  // Each element's colour beside the colour of the step it names, resolved beside the element,
  // where the same variables are in force.
  const colours = () =>
    page.evaluate(() => {
      const dialog = document.querySelector('[role="dialog"]');
      const drawn = [
        [dialog.querySelector('button[aria-pressed="true"]'), 'color', '--color-amber-300'],
        [[...dialog.querySelectorAll('button')].find((button) => button.textContent === 'Generate'), 'background-color', '--color-amber-600'],
      ];
      return drawn.map(([element, property, step]) => {
        const probe = document.createElement('span');
        probe.style.setProperty(property, `var(${step})`);
        element.after(probe);
        const named = getComputedStyle(probe).getPropertyValue(property);
        probe.remove();
        return [getComputedStyle(element).getPropertyValue(property), named];
      });
    });

  await settled(page);
  for (const [shown, step] of await colours()) assert.equal(shown, step, 'the dark theme draws the named step');
  await page.evaluate(() => (document.documentElement.dataset.theme = 'light'));
  await settled(page);
  for (const [shown, step] of await colours()) assert.notEqual(shown, step, 'the light theme draws a deeper tone');
  await page.evaluate(() => document.querySelector('[role="dialog"]').setAttribute('data-surface', 'dark'));
  await settled(page);
  for (const [shown, step] of await colours()) assert.equal(shown, step, 'a dark surface keeps the dark theme colours');
  assert.deepEqual(harness.pageErrors, []);
});
