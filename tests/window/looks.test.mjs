// What the real window draws, read back from its screenshots: WebKitGTK paints form controls, font
// fallback, layers and focus its own way, so these checks run in penmar-studio itself.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { plainAnswer, startDoubleForPage, streamAnswer } from '../doubles/ai-proxy.mjs';
import { commonestColour, contrast, decodePng, pixelsIn } from './pixels.mjs';
import { firstCommandShown, hostAnswer, openStudio as openStudioIn, saveArtifact, temporaryFolders } from './studio.mjs';

const timeout = 120000;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Starts the program in a fresh home prepared by `seed`. Unless the test is about the first run,
// the guided tour is marked as taken and the page loaded again, so its dimming covers nothing.
async function openStudio(t, { seed = () => {}, firstRun = false } = {}) {
  const folders = await temporaryFolders(t);
  const seeded = seed(folders);
  const studio = await openStudioIn(t, folders);
  if (!firstRun) {
    await studio.run(`localStorage.setItem('penmar-tutorial-done', '1'); location.reload();`);
    await sleep(500);
    await studio.waitFor(firstCommandShown, 'the page to show the outcome of its first command again');
  }
  return { studio, seeded };
}

// Clicks an element once nothing lies over its centre (the window may still be laying out).
async function clickWhenReachable(studio, selector) {
  await studio.waitFor(
    `const element = document.querySelector(${JSON.stringify(selector)});
     if (!element) return false;
     const box = element.getBoundingClientRect();
     const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
     return hit !== null && (element === hit || element.contains(hit));`,
    `${selector} to be clickable`,
  );
  await studio.click(selector);
}

function rectOf(studio, selector) {
  return studio.run(`const box = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { left: box.left, top: box.top, width: box.width, height: box.height };`);
}

// A CSS colour as the window turns it into sRGB bytes.
function cssColourBytes(studio, colour) {
  return studio.run(`const context = document.createElement('canvas').getContext('2d');
    context.fillStyle = arguments[0]; context.fillRect(0, 0, 1, 1);
    return Array.from(context.getImageData(0, 0, 1, 1).data.slice(0, 3));`, [colour]);
}

function close(first, second, tolerance = 6) {
  return first.every((channel, index) => Math.abs(channel - second[index]) <= tolerance);
}

// The window paints a moment after the page changes; this waits until a screenshot passes `check`
// and returns the last one either way.
async function screenshotWhen(studio, check, timeoutMs = 8000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const image = decodePng(await studio.screenshot());
    if (check(image) || Date.now() > end) return image;
    await sleep(200);
  }
}

const isAmber = ([red, green, blue]) => red > 80 && red - blue > 60 && green > blue;
const isGreyInk = (pixel) => Math.max(...pixel) >= 70 && Math.max(...pixel) - Math.min(...pixel) <= 20;

// Each drop-down of the page, where it is found and how it is opened. The engine draws a select
// of its own accord as a light system box, on which the dark theme's light text vanishes.
const dropDowns = [
  { name: 'the New Project genre', selector: '#new-project-genre', seed: () => {}, open: async () => {} },
  {
    name: 'the Adaptations chapter',
    selector: 'select[aria-label="Chapter"]',
    seed: (folders) => hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' }),
    open: (studio) => clickWhenReachable(studio, '#tut-adapt'),
  },
];

test('every drop-down is drawn in the page colours, its choice readable, in both themes', { timeout }, async (t) => {
  for (const { name, selector, seed, open } of dropDowns) {
    const { studio } = await openStudio(t, { seed });
    await open(studio);
    await studio.waitFor(`return document.querySelector(${JSON.stringify(selector)})`, name);
    for (const theme of ['dark', 'light']) {
      await studio.run(`document.documentElement.dataset.theme = arguments[0]`, [theme]);
      // The colours fade into the theme; the style is read once they stand.
      await studio.waitFor(`return document.getAnimations().every((animation) => !(animation instanceof CSSTransition))`, 'the colours to settle');
      const field = await rectOf(studio, selector);
      const background = await cssColourBytes(studio, await studio.run(`return getComputedStyle(document.querySelector(arguments[0])).backgroundColor`, [selector]));
      // The text part of the field, without its arrow at the right end.
      const textPart = { left: field.left + 2, top: field.top + 2, width: field.width - 40, height: field.height - 4 };
      const image = await screenshotWhen(studio, (shot) => close(commonestColour(pixelsIn(shot, textPart)), background));
      await saveArtifact(studio, `drop-down-${selector.replace(/\W+/g, '-')}-${theme}.png`);

      const pixels = pixelsIn(image, textPart);
      const drawnBackground = commonestColour(pixels);
      assert.ok(close(drawnBackground, background), `${name} in the ${theme} theme is drawn in ${drawnBackground}, its style says ${background}`);
      const strongest = Math.max(...pixels.map((pixel) => contrast(pixel, drawnBackground)));
      assert.ok(strongest >= 4.5, `the choice of ${name} in the ${theme} theme stands out by ${strongest.toFixed(2)} : 1`);
    }
    await studio.closeWindow();
  }
});

test('on the first run the tour spotlights the places it names over the New Project dialog, inside the window', { timeout }, async (t) => {
  const { studio } = await openStudio(t, { firstRun: true });
  await studio.waitFor(
    `return document.querySelector('#new-project-genre') && document.querySelector('[role="dialog"][aria-label="Projects & Chapters"]')`,
    'the tour over the New Project dialog',
  );
  // An empty stretch of the project column, inside the first spotlight.
  const column = await rectOf(studio, '#tut-sidebar > div');
  const spot = { left: column.left + 20, top: column.top + column.height * 0.6, width: column.width - 40, height: 40 };
  const background = await cssColourBytes(studio, await studio.run(`return getComputedStyle(document.querySelector('#tut-sidebar > div')).backgroundColor`));
  const image = await screenshotWhen(studio, (shot) => close(commonestColour(pixelsIn(shot, spot)), background));
  await saveArtifact(studio, 'first-run-tour.png');
  const drawn = commonestColour(pixelsIn(image, spot));
  assert.ok(close(drawn, background), `the spotlit column shows ${drawn}, its own colour is ${background}`);

  // The last step points at the Beta tab at the window's right edge; its card stays in view.
  for (let step = 1; step < 8; step += 1) {
    await studio.run(`[...document.querySelectorAll('button')].find((button) => button.textContent === 'Next →').click()`);
  }
  await studio.waitFor(`return document.querySelector('[role="dialog"][aria-label="AI Beta Reader"]')`, 'the last step');
  await studio.waitFor(`return document.getAnimations().every((animation) => animation.playState !== 'running' || !(animation instanceof CSSTransition))`, 'the tour to settle');
  const card = await rectOf(studio, '[role="dialog"][aria-label="AI Beta Reader"]');
  const view = await studio.run(`return { width: innerWidth, height: innerHeight }`);
  assert.deepEqual(view, { width: 1400, height: 900 });
  assert.ok(card.left >= 0 && card.top >= 0 && card.left + card.width <= view.width && card.top + card.height <= view.height, JSON.stringify(card));
  await saveArtifact(studio, 'first-run-tour-last-step.png');
});

test('the Bible tab shows "extracting…" alone while the queue drains, and "All entities" alone after', { timeout }, async (t) => {
  const ai = await startDoubleForPage(t);
  let release;
  const held = new Promise((done) => (release = done));
  ai.enqueue('extract', streamAnswer([{ wait: held }, JSON.stringify({ choices: [{ message: { content: '{"entities":[],"relationships":[]}' } }] })]));
  // The typing pause also asks for autocomplete suggestions.
  ai.enqueue('chat', plainAnswer(''), plainAnswer(''), plainAnswer(''));
  // Enough entities that the tab scrolls.
  const { studio } = await openStudio(t, {
    seed: (folders) => {
      const project = hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' }).ok;
      const types = ['character', 'location', 'lore', 'event'];
      hostAnswer(folders, 'merge_worldbuilding', {
        projectId: project.id,
        newEntities: Array.from({ length: 30 }, (_, index) => ({
          entity_type: types[index % types.length],
          name: `Name-${index}-x`,
          description: 'A description long enough to wrap onto a second line of its card.',
        })),
        newRelationships: [],
      });
    },
  });
  await studio.waitFor(`return document.querySelectorAll('[data-testid="bible-entity"]').length === 30`, 'the entities');
  await clickWhenReachable(studio, '[data-testid="chapter-editor"][contenteditable="true"]');
  await studio.typeKeys('Mara Vell came home to Saltgate as the tide turned grey over the harbour.');

  const note = '[data-testid="bible-panel"] > div:first-child > span:first-child';
  await studio.waitFor(`return document.querySelector('${note}').textContent === 'extracting…'`, 'the drain', 20000);
  const busy = await rectOf(studio, note);
  const during = await screenshotWhen(studio, (shot) => pixelsIn(shot, busy).some(isAmber));
  const greyDuring = pixelsIn(during, busy).filter(isGreyInk).length;
  assert.equal(greyDuring, 0, 'grey text shows under "extracting…"');

  release();
  await studio.waitFor(`return document.querySelector('${note}').textContent === 'All entities'`, 'the end of the drain', 20000);
  const idle = await rectOf(studio, note);
  const after = await screenshotWhen(studio, (shot) => !pixelsIn(shot, idle).some(isAmber));
  assert.equal(pixelsIn(after, idle).filter(isAmber).length, 0, 'amber text shows under "All entities"');
});

test('every sign of the beta read is drawn, as an icon or with a glyph the window has', { timeout }, async (t) => {
  const ai = await startDoubleForPage(t);
  const issue = (type) => ({ type, severity: 'medium', title: `A ${type} issue`, detail: 'Detail.' });
  ai.enqueue(
    'brainstorm',
    plainAnswer(
      JSON.stringify({
        overall_score: 70,
        summary: 'A steady draft.',
        issues: ['dead_branch', 'pacing', 'consistency', 'weak_relation'].map(issue),
        strengths: ['Voice'],
        suggestions: ['Trim'],
      }),
    ),
  );
  const { studio } = await openStudio(t, {
    seed: (folders) => hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' }),
  });
  await clickWhenReachable(studio, '#tut-beta');
  await studio.run(`[...document.querySelectorAll('button')].find((button) => button.textContent === 'Run Beta Read').click()`);
  await studio.waitFor(`return document.querySelectorAll('[data-testid="beta-issue"]').length === 4`, 'the report');

  const signs = await studio.run(`
    // A glyph no font has draws as the same box as any other missing one.
    function drawing(text, font) {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 48;
      const context = canvas.getContext('2d');
      context.font = font;
      context.textBaseline = 'top';
      context.fillText(text, 4, 4);
      return Array.from(context.getImageData(0, 0, 48, 48).data).join();
    }
    return [...document.querySelectorAll('[data-testid="beta-issue"]')].map((card) => {
      const sign = card.firstElementChild.firstElementChild;
      if (sign.querySelector('svg') || sign.tagName.toLowerCase() === 'svg') return 'icon';
      const font = getComputedStyle(sign).font;
      const missing = drawing('\\u{10FFFD}', font);
      return [...sign.textContent].every((glyph) => drawing(glyph, font) !== missing) ? 'glyph' : 'missing: ' + sign.textContent;
    });`);
  await saveArtifact(studio, 'beta-read-report.png');
  assert.deepEqual(
    signs.filter((sign) => sign.startsWith('missing')),
    [],
  );
});

test('after "Start Sprint" the words typed go into the chapter', { timeout }, async (t) => {
  const { studio } = await openStudio(t, {
    seed: (folders) => hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' }),
  });
  await studio.waitFor(`return document.querySelector('[data-testid="chapter-editor"][contenteditable="true"]')`, 'the editor');
  await clickWhenReachable(studio, '#tut-sprint');
  await studio.waitFor(`return document.querySelector('#sprint-goal')`, 'the sprint goal');
  await clickWhenReachable(studio, '[aria-labelledby="sprint-setup-title"] button:last-child');
  await studio.waitFor(`return document.querySelector('[data-testid="sprint-progress"]')`, 'the sprint');
  await studio.typeKeys('First words');
  assert.equal(await studio.run(`return document.querySelector('[data-testid="chapter-editor"]').textContent`), 'First words');
});

test("the sprint goal's spin buttons are drawn in the theme's colours, dark in the dark theme", { timeout }, async (t) => {
  const { studio } = await openStudio(t, {
    seed: (folders) => hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' }),
  });
  await clickWhenReachable(studio, '#tut-sprint');
  await studio.waitFor(`return document.querySelector('#sprint-goal')`, 'the sprint goal');
  // The share of the buttons' corner that stands out of the field: their arrows do, a box of the
  // other theme's colour around them does too.
  const standingOut = (shot, box, background) => {
    const pixels = pixelsIn(shot, box);
    return pixels.filter((pixel) => contrast(pixel, background) >= 3).length / pixels.length;
  };
  for (const theme of ['dark', 'light']) {
    await studio.run(`document.documentElement.dataset.theme = arguments[0]`, [theme]);
    await studio.waitFor(`return document.getAnimations().every((animation) => !(animation instanceof CSSTransition))`, 'the colours to settle');
    const field = await rectOf(studio, '#sprint-goal');
    const background = await cssColourBytes(studio, await studio.run(`return getComputedStyle(document.querySelector('#sprint-goal')).backgroundColor`));
    // The engine draws the buttons inside the field's border and padding at its right end.
    const buttons = { left: field.left + field.width - 30, top: field.top + 3, width: 26, height: field.height - 6 };
    const image = await screenshotWhen(studio, (shot) => standingOut(shot, buttons, background) < 0.1);
    await saveArtifact(studio, `sprint-goal-spin-buttons-${theme}.png`);
    const share = standingOut(image, buttons, background);
    assert.ok(share < 0.1, `in the ${theme} theme ${(share * 100).toFixed(0)}% of the spin buttons' corner stands out of the field's ${background}`);
  }
});

test('in the light theme the World Board keeps its cards dark with light writing, and the Bible tab its chosen chip readable', { timeout }, async (t) => {
  const { studio } = await openStudio(t, {
    seed: (folders) => {
      const project = hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' }).ok;
      hostAnswer(folders, 'merge_worldbuilding', {
        projectId: project.id,
        newEntities: ['character', 'location', 'artifact'].map((type) => ({ entity_type: type, name: `A ${type}`, description: `What is known of the ${type}.` })),
        newRelationships: [],
      });
    },
  });
  await studio.waitFor(`return document.querySelectorAll('[data-testid="bible-entity"]').length === 3`, 'the entities');
  await clickWhenReachable(studio, 'button[aria-label="Switch to light mode"]');

  // The strongest ink in a piece of writing against the colour most of its box shows.
  const standsOut = (shot, box) => {
    const pixels = pixelsIn(shot, box);
    const behind = commonestColour(pixels);
    return Math.max(...pixels.map((pixel) => contrast(pixel, behind)));
  };
  const readable = (boxes) => (shot) => boxes.every((box) => standsOut(shot, box) >= 4.5);

  const chip = await rectOf(studio, '[data-testid="bible-panel"] button[aria-pressed="true"]');
  let shot = await screenshotWhen(studio, readable([chip]));
  await saveArtifact(studio, 'light-bible-tab.png');
  assert.ok(standsOut(shot, chip) >= 4.5, `the chosen chip's text stands out by ${standsOut(shot, chip).toFixed(2)} : 1`);

  await clickWhenReachable(studio, '#tut-worldboard');
  await studio.waitFor(`return document.querySelectorAll('[data-testid="world-card"]').length === 3`, 'the cards');
  // Each type has its own column; zoomed out, the neutral type's column far right comes into view.
  await studio.clickButton('−');
  await studio.clickButton('−');
  await studio.waitFor(`return document.querySelector('[data-testid="world-zoom"]').textContent === '70%'`, 'the zoom');
  const writing = await studio.run(`return [...document.querySelectorAll('[data-testid="world-card"]')].flatMap((card) =>
    [...card.children].slice(1).map((part) => { const box = part.getBoundingClientRect();
      return { left: box.left, top: box.top, width: box.width, height: box.height }; }))`);
  shot = await screenshotWhen(studio, readable(writing));
  await saveArtifact(studio, 'light-world-board.png');
  const ratios = writing.map((box) => standsOut(shot, box).toFixed(2));
  assert.ok(ratios.every((ratio) => ratio >= 4.5), `the cards' names and descriptions stand out by ${ratios.join(', ')} : 1`);
});
