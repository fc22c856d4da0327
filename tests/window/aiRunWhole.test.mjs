// A run's text is whole or absent, in the real window: an inline answer or a ghost-written scene
// that is still streaming when the writer opens another chapter, or when the window manager closes
// the window, leaves nothing of itself in the chapter's file. Opening another chapter cancels the
// run first, so the chapter goes back to what it was before the run and that is what is saved;
// closing the window saves the chapter as it was before the run.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { sseDone, sseLine, streamAnswer } from '../doubles/ai-proxy.mjs';
import { waitForValue } from '../e2e/projectFiles.mjs';
import { caretAtEnd, ghostWrite, instruct, paragraphsAre, twoChapters, waitForWritten } from './chapterEditor.mjs';
import { startStudio } from './studio.mjs';

const timeout = 120000;

const opening = 'She buttoned her coat.';
const secondChapter = 'The harbour was empty.';
const fragment = 'HALF-WRITTEN AI SENTENCE ';

// The answer's first piece, then nothing until the test lets it end.
const heldAnswer = (held) => streamAnswer([`${sseLine(fragment)}\n`, { wait: held }, `${sseLine('and more.')}\n`, `${sseDone}\n`]);

for (const { name, start, streaming } of [
  {
    name: 'an instruction from Ctrl+K',
    start: async (studio) => {
      await caretAtEnd(studio);
      await instruct(studio, 'continue');
    },
    streaming: [opening + fragment],
  },
  {
    name: 'a ghost-written scene',
    start: ghostWrite,
    streaming: [opening, '* * *', fragment],
  },
]) {
  test(`in the window, opening another chapter while ${name} streams cancels it and saves nothing of it`, { timeout }, async (t) => {
    const { ai, studio, first, second, stored } = await twoChapters(t, { first: [opening], second: secondChapter });
    let release;
    const held = new Promise((done) => (release = done));
    ai.enqueue('chat', heldAnswer(held));

    await start(studio);
    await studio.waitFor(paragraphsAre(streaming), 'the first piece of the answer');
    await studio.click(`#tut-sidebar [data-chapter-id="${second}"]`);
    // The rest of the answer arrives and changes nothing.
    release();
    await waitForWritten(studio, [secondChapter], 'the second chapter, taking input');
    assert.equal(await studio.run(`return document.querySelector('[data-testid="stop-writing"]')`), null, 'the stop button has gone');

    // Typing in the second chapter sends the first chapter's pending save before its own, so once
    // the second chapter's file holds the typing, the first chapter's file holds everything the
    // window saves of it.
    await caretAtEnd(studio);
    await studio.typeKeys(' Gulls.');
    await waitForWritten(studio, [`${secondChapter} Gulls.`], 'the typing in the second chapter');
    await waitForValue(() => stored(second), (paragraphs) => paragraphs[0] === `${secondChapter} Gulls.`, 20000);
    assert.deepEqual(stored(first), [opening]);
    assert.deepEqual(ai.rejections, []);
  });
}

test('in the window, the window manager closing the window while an answer streams saves the chapter as it was before the run', { timeout }, async (t) => {
  const { ai, folders, studio, first, stored } = await twoChapters(t, { first: [opening], second: secondChapter });
  ai.enqueue('chat', heldAnswer(new Promise(() => {})));

  await caretAtEnd(studio);
  await studio.typeKeys(' Typed before.');
  await instruct(studio, 'continue');
  await studio.waitFor(paragraphsAre([`${opening} Typed before.${fragment}`]), 'the first piece of the answer');
  const ended = await studio.closeAsWindowManager();
  assert.equal(ended.code, 0, studio.output);
  assert.deepEqual(stored(first), [`${opening} Typed before.`]);

  // The next start shows the chapter as it was saved.
  const again = await startStudio(folders);
  t.after(() => again.kill());
  await again.waitFor(paragraphsAre([`${opening} Typed before.`]), 'the chapter after a restart');
});
