// The keyboard's focus in the real window, where WebKit decides what a click focuses, what shows as
// focused and where Tab goes: the Export dialog keeps Tab and Shift+Tab within itself and gives the
// focus back when it closes, a dialog opened from the chapter gives it back its caret, a chapter
// row's buttons show for the keyboard's focus, not a click's, and Escape closes the music popover.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { chapterDocument } from '../e2e/projectFiles.mjs';
import { hostAnswer, openStudio, skipTour, temporaryFolders } from './studio.mjs';

const timeout = 90000;

const chapterText = 'Mara came ashore.';

async function studioWithChapters(t) {
  const folders = await temporaryFolders(t);
  const project = hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' }).ok;
  hostAnswer(folders, 'save_chapter', {
    projectId: project.id,
    chapterId: project.chapters[0].id,
    content: chapterDocument(chapterText),
    wordCount: 3,
  });
  hostAnswer(folders, 'create_chapter', { projectId: project.id, title: 'Harbour' });
  const studio = await openStudio(t, folders);
  await skipTour(studio);
  return studio;
}

// Where the focus is: inside the Export dialog or not, a number the page keeps for the element, and
// a name to read in a failure.
const focusScript = `
  const focused = document.activeElement;
  const dialog = document.querySelector('#export-title')?.closest('.fixed');
  window.__elementNumbers ??= new WeakMap();
  if (!window.__elementNumbers.has(focused)) window.__elementNumbers.set(focused, (window.__elementCount = (window.__elementCount ?? 0) + 1));
  return {
    inside: Boolean(dialog && dialog.contains(focused)),
    number: window.__elementNumbers.get(focused),
    name: focused.getAttribute('aria-label') || focused.getAttribute('placeholder') || focused.textContent.trim().slice(0, 40) || focused.tagName,
  };`;

test('in the window, Tab and Shift+Tab go round the Export dialog, and the focus returns to its button', { timeout }, async (t) => {
  const studio = await studioWithChapters(t);
  await studio.click('#tut-export');
  await studio.waitFor(`return document.activeElement?.id === 'export-title-field'`, 'the title field to take the focus');

  const start = await studio.run(focusScript);
  const round = [start];
  for (;;) {
    await studio.pressKeys(['Tab']);
    const now = await studio.run(focusScript);
    assert.ok(now.inside, `Tab left the dialog for ${now.name} after ${round.map((stop) => stop.name).join(', ')}`);
    if (now.number === start.number) break;
    round.push(now);
    assert.ok(round.length < 30, `Tab never came back: ${round.map((stop) => stop.name).join(', ')}`);
  }
  const names = round.map((stop) => stop.name);
  for (const name of ['×', 'Manuscript title…', 'Cancel', 'Export EPUB']) assert.ok(names.includes(name), `${name} in ${names.join(', ')}`);

  await studio.pressKeys(['Shift', 'Tab']);
  assert.deepEqual(await studio.run(focusScript), round.at(-1));
  await studio.pressKeys(['Shift', 'Tab']);
  assert.deepEqual(await studio.run(focusScript), round.at(-2));

  await studio.pressKeys(['Escape']);
  await studio.waitFor(`return !document.querySelector('#export-title')`, 'the dialog to close');
  assert.equal(await studio.run(`return document.activeElement?.id`), 'tut-export');
});

test("in the window, a chapter row's buttons show under the pointer and for the keyboard, not after a click", { timeout }, async (t) => {
  const studio = await studioWithChapters(t);
  const row = `[...document.querySelectorAll('#tut-sidebar [data-chapter-id]')].find((row) => row.textContent.startsWith('Harbour'))`;
  const buttonsShown = (opacity) =>
    studio.waitFor(
      `return getComputedStyle(${row}.querySelector('[aria-label="Rename chapter"]').parentElement).opacity === '${opacity}'`,
      `the row's buttons at opacity ${opacity}`,
    );
  const title = await studio.find({ using: 'xpath', value: '//*[@id="tut-sidebar"]//button[normalize-space(.)="Harbour"]' });
  const editor = await studio.find('[data-testid="chapter-editor"]');

  assert.equal(await studio.run(`return getComputedStyle(${row}.querySelector('button')).cursor`), 'pointer');
  await studio.perform([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', origin: title, x: 0, y: 0 }],
    },
  ]);
  await buttonsShown('1');
  await studio.perform([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
        { type: 'pointerMove', origin: editor, x: 0, y: 0 },
      ],
    },
  ]);
  await buttonsShown('0');

  // The keyboard moves onto the row: the buttons show.
  await studio.run(`${row}.querySelector('button').focus()`);
  await studio.pressKeys(['Tab']);
  assert.equal(await studio.run(`return document.activeElement.getAttribute('aria-label')`), 'Rename chapter');
  await buttonsShown('1');
});

test('in the window, a dialog opened from the chapter gives the chapter its caret back when it closes', { timeout }, async (t) => {
  const studio = await studioWithChapters(t);
  const editor = '[data-testid="chapter-editor"]';
  // The paragraph spans the editor's width; a click in its middle, beyond the words, puts the caret
  // at their end.
  await studio.waitFor(`return document.querySelector('${editor} p')?.textContent === ${JSON.stringify(chapterText)}`, 'the chapter');
  await studio.click(`${editor} p`);
  await studio.pressKeys(['Control', 'Shift', 'H']);
  await studio.waitFor(`return document.activeElement?.placeholder === 'Search across all chapters…'`, 'Find & Replace to take the focus');
  await studio.pressKeys(['Escape']);
  await studio.waitFor(`return !document.querySelector('#global-replace-title')`, 'the dialog to close');

  await studio.typeKeys(' Then the tide.');
  assert.equal(await studio.run(`return document.querySelector('${editor}').textContent`), `${chapterText} Then the tide.`);
});

test('in the window, Escape closes the music popover and the focus goes back where it was', { timeout }, async (t) => {
  const studio = await studioWithChapters(t);
  await studio.click('button[aria-label="Toggle music player"]');
  await studio.waitFor(`return document.querySelector('[role="dialog"][aria-label="Ambient Music"]')`, 'the music popover');
  // What had the focus as the popover opened; then the writer picks a source inside it.
  await studio.run(`window.__focusedBefore = document.activeElement`);
  await studio.clickButton('YouTube');
  assert.equal(await studio.run(`return document.activeElement.textContent`), 'YouTube');

  await studio.pressKeys(['Escape']);
  await studio.waitFor(`return !document.querySelector('[role="dialog"][aria-label="Ambient Music"]')`, 'the popover to close');
  assert.equal(
    await studio.run(`return document.activeElement === window.__focusedBefore && document.activeElement !== document.body`),
    true,
    `the focus is on ${await studio.run(`return document.activeElement.outerHTML.slice(0, 80)`)}`,
  );
});
