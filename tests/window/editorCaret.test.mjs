// The chapter's caret in the real window: WebKit draws the caret of a selection inside editable text
// even while another element (a button, a tab) has the focus, so the chapter showed an amber caret
// where the writer had left it. The caret shows while the chapter has the focus, and only then.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { editorSelector, waitForWritten } from './chapterEditor.mjs';
import { decodePng, pixelsIn } from './pixels.mjs';
import { openStudio, projectWithChapter, skipTour, temporaryFolders } from './studio.mjs';

const timeout = 90000;

const opening = 'The waves broke over the harbour wall.';

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// The caret's amber, far from the stone greys of the text and the background.
const isAmber = ([red, green, blue]) => red > 180 && green > 100 && blue < 90 && red - blue > 120;

test('in the window, the chapter draws its caret while it has the focus and not once a button has it', { timeout }, async (t) => {
  const folders = await temporaryFolders(t);
  projectWithChapter(folders, opening);
  const studio = await openStudio(t, folders);
  await skipTour(studio);
  await waitForWritten(studio, [opening], 'the chapter to open');

  await studio.click(`${editorSelector} p`);
  await studio.pressKeys(['Home']);
  // A strip over the start of the line, where the caret stands.
  const caretStrip = await studio.run(
    `const line = document.querySelector('${editorSelector} p').getBoundingClientRect();
     return { left: line.left - 3, top: line.top, width: 6, height: line.height };`,
  );
  // The caret blinks: screenshots over more than one blink show it in at least one of them.
  const amberPixels = async () => {
    let most = 0;
    for (let shot = 0; shot < 6; shot += 1) {
      most = Math.max(most, pixelsIn(decodePng(await studio.screenshot()), caretStrip).filter(isAmber).length);
      await sleep(300);
    }
    return most;
  };
  assert.ok((await amberPixels()) > 0, 'the caret shows at the start of the chapter');

  // The tab takes the focus; the page's selection stays in the chapter.
  await studio.click('#tut-chat');
  assert.equal(await studio.run(`return document.activeElement.id`), 'tut-chat');
  assert.equal(await studio.run(`return document.querySelector('${editorSelector}').contains(getSelection().anchorNode)`), true);
  assert.equal(await amberPixels(), 0, 'no caret shows in the chapter while the tab has the focus');
});
