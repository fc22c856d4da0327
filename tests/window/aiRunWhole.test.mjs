// A run's text is whole or absent, in the real window: an inline answer or a ghost-written scene
// that is still streaming when the writer opens another chapter, or when the window manager closes
// the window, leaves nothing of itself in the chapter's file. Opening another chapter cancels the
// run first, so the chapter goes back to what it was before the run and that is what is saved;
// closing the window saves the chapter as it was before the run.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { sseDone, sseLine, startDoubleForPage, streamAnswer } from '../doubles/ai-proxy.mjs';
import { chapterDocument, waitForValue } from '../e2e/projectFiles.mjs';
import { editorSelector, ghostWrite, instruct, waitForWritten } from './chapterEditor.mjs';
import { hostAnswer, openStudio, projectWithChapter, skipTour, startStudio, temporaryFolders } from './studio.mjs';

const timeout = 120000;

const opening = 'She buttoned her coat.';
const secondChapter = 'The harbour was empty.';
const fragment = 'HALF-WRITTEN AI SENTENCE ';

// The answer's first piece, then nothing until the test lets it end.
const heldAnswer = (held) => streamAnswer([`${sseLine(fragment)}\n`, { wait: held }, `${sseLine('and more.')}\n`, `${sseDone}\n`]);

const paragraphsAre = (paragraphs) =>
  `return JSON.stringify([...document.querySelectorAll('${editorSelector} p')].map((p) => p.textContent)) === ${JSON.stringify(JSON.stringify(paragraphs))}`;

// The paragraphs of a stored chapter document.
const paragraphsOf = (document) => JSON.parse(document).root.children.map((block) => block.children.map((node) => node.text ?? '').join(''));

// A project of two chapters, the first one open in the window with the AI service's double.
async function twoChapters(t) {
  const ai = await startDoubleForPage(t);
  const folders = await temporaryFolders(t);
  const project = projectWithChapter(folders, opening);
  const second = hostAnswer(folders, 'create_chapter', { projectId: project.id, title: 'Harbour' }).ok;
  hostAnswer(folders, 'save_chapter', { projectId: project.id, chapterId: second.id, content: chapterDocument(secondChapter), wordCount: 4 });
  const studio = await openStudio(t, folders);
  await skipTour(studio);
  await studio.waitFor(paragraphsAre([opening]), 'the first chapter to open');
  const stored = (chapterId) => paragraphsOf(hostAnswer(folders, 'load_chapter', { projectId: project.id, chapterId }).ok);
  return { ai, folders, studio, first: project.chapters[0].id, second: second.id, stored };
}

async function caretAtEnd(studio) {
  await studio.click(`${editorSelector} p:nth-of-type(1)`);
  await studio.pressKeys(['End']);
}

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
    const { ai, studio, first, second, stored } = await twoChapters(t);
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
  const { ai, folders, studio, first, stored } = await twoChapters(t);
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
