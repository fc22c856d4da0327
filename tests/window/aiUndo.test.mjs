// Undo of the text the AI writes, in the real window: an inline answer, a ghost-written scene and
// an accepted suggestion each arrive in many updates but are one action of the writer's, so one
// Ctrl+Z with the caret in the editor restores the chapter as it was before (selection included),
// and Ctrl+Shift+Z brings the text back. The answers stream in 120 pieces, as a real one does.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { plainAnswer, streamOf } from '../doubles/ai-proxy.mjs';
import { editorSelector, instruct, openChapter as openChapterWith, quickAction, shown, waitForWritten } from './chapterEditor.mjs';

const timeout = 120000;

const opening = 'The waves broke against the stones.';
const closing = 'She ran home.';

// 120 pieces of a few words' length, as the service streams them.
const phrases = ['Mara watched ', 'the grey water ', 'climb the ', 'harbour wall, ', 'and the gulls ', 'fell silent. '];
const pieces = Array.from({ length: 120 }, (_, index) => phrases[index % phrases.length]);
const answer = pieces.join('');

// Opens a project whose first chapter holds the two paragraphs.
const openChapter = (t) => openChapterWith(t, opening, closing);

async function waitForFocusInEditor(studio) {
  await studio.waitFor(
    `return document.querySelector('${editorSelector}').contains(document.activeElement)`,
    'the caret in the editor',
  );
}

const undo = (studio) => studio.pressKeys(['Control', 'z']);
const redo = (studio) => studio.pressKeys(['Control', 'Shift', 'z']);

// Presses `keys` and waits until the editor shows `expected` (paragraphs and selection), or fails
// with what it shows instead.
async function pressAndExpect(studio, keys, expected, what) {
  await keys(studio);
  let last;
  for (const end = Date.now() + 5000; Date.now() < end; ) {
    last = await shown(studio);
    if (JSON.stringify(last.paragraphs) === JSON.stringify(expected.paragraphs)
      && (expected.selection === undefined || JSON.stringify(last.selection) === JSON.stringify(expected.selection))) {
      return;
    }
    await new Promise((done) => setTimeout(done, 100));
  }
  assert.deepEqual(last, expected, what);
}

test('in the window, one Ctrl+Z takes back a whole "Improve" answer, even after a name in it was marked', { timeout }, async (t) => {
  const { ai, studio } = await openChapter(t);
  ai.enqueue('chat', streamOf(pieces));
  // The world extraction after the answer finds a name in it, and the chapter marks it: a change
  // the program makes on its own, which is no step of the writer's to undo.
  ai.enqueue('extract', plainAnswer('{"entities":[{"type":"character","name":"Mara","description":"A diver."}],"relationships":[]}'));

  await studio.click(`${editorSelector} p:nth-of-type(1)`);
  await studio.pressKeys(['Home'], ['Shift', 'End']);
  const before = await shown(studio);
  assert.deepEqual(before, { paragraphs: [opening, closing], selection: [[0, 0], [0, opening.length]] });
  await quickAction(studio, 'Improve');
  await waitForWritten(studio, [answer, closing], 'the answer in place of the paragraph');
  await studio.waitFor(`return document.querySelector('${editorSelector} [data-testid="entity-mark"]')`, 'the name marked', 30000);
  await waitForFocusInEditor(studio);

  await pressAndExpect(studio, undo, before, 'one Ctrl+Z brings the paragraph back, selected as it was');
  await pressAndExpect(studio, redo, { paragraphs: [answer, closing] }, 'Ctrl+Shift+Z brings the answer back');
  assert.deepEqual(ai.rejections, []);
});

test('in the window, an instruction from Ctrl+K is one undo step, and the typing that follows it at once is one of its own', { timeout }, async (t) => {
  const { ai, studio } = await openChapter(t);
  ai.enqueue('chat', streamOf(pieces));

  await studio.click(`${editorSelector} p:nth-of-type(2)`);
  await studio.pressKeys(['End']);
  const before = await shown(studio);
  assert.deepEqual(before.selection, [[1, closing.length], [1, closing.length]]);
  await instruct(studio, 'continue the scene');
  await waitForWritten(studio, [opening, closing + answer], 'the answer at the caret');

  // The writer types on at once, without a click, right after the answer.
  await studio.typeKeys(' Yes');
  await waitForWritten(studio, [opening, `${closing}${answer} Yes`], 'the typing right after the answer');
  await pressAndExpect(studio, undo, { paragraphs: [opening, closing + answer] }, 'Ctrl+Z takes back the typing alone');
  await pressAndExpect(studio, undo, before, 'the next Ctrl+Z takes back the whole answer');
  await pressAndExpect(studio, redo, { paragraphs: [opening, closing + answer] }, 'Ctrl+Shift+Z brings the answer back');
  assert.deepEqual(ai.rejections, []);
});

test('in the window, a ghost-written scene is one undo step', { timeout }, async (t) => {
  const { ai, studio } = await openChapter(t);
  // Two paragraphs of 60 pieces each.
  ai.enqueue('chat', streamOf([...pieces.slice(0, 60), '\n\n', ...pieces.slice(60)]));
  const scene = [pieces.slice(0, 60).join('').trim(), pieces.slice(60).join('').trim()];

  await studio.click(`${editorSelector} p:nth-of-type(2)`);
  const before = await shown(studio);
  await studio.click('#tut-chat');
  await studio.clickButton('✦ Ghost Write');
  await studio.type('textarea[placeholder^="Elena confronts Marcus"]', 'Mara dives at dawn');
  await studio.clickButton('✦ Write Scene');
  await waitForWritten(studio, [opening, closing, '* * *', ...scene], 'the scene after a separator');

  await studio.click(`${editorSelector} p:nth-of-type(1)`);
  await pressAndExpect(studio, undo, before, 'one Ctrl+Z takes back the whole scene');
  await pressAndExpect(studio, redo, { paragraphs: [opening, closing, '* * *', ...scene] }, 'Ctrl+Shift+Z brings it back');
  assert.deepEqual(ai.rejections, []);
});

test('in the window, an accepted suggestion is one undo step between the typing around it', { timeout }, async (t) => {
  const { ai, studio } = await openChapter(t);
  ai.enqueue('chat', plainAnswer('The tide came in.'));

  await studio.click(`${editorSelector} p:nth-of-type(2)`);
  await studio.pressKeys(['End']);
  await studio.typeKeys(' Then she slept');
  const typed = await shown(studio);
  await studio.waitFor(
    `return [...document.querySelectorAll('${editorSelector} [aria-hidden="true"]')].some((ghost) => ghost.textContent === ' The tide came in.')`,
    'the suggestion',
  );
  await studio.pressKeys(['Tab']);
  const accepted = `${closing} Then she slept The tide came in.`;
  await waitForWritten(studio, [opening, accepted], 'the suggestion taken into the text');

  await pressAndExpect(studio, undo, typed, 'one Ctrl+Z takes back the suggestion alone');
  await pressAndExpect(studio, redo, { paragraphs: [opening, accepted] }, 'Ctrl+Shift+Z brings it back');
  await pressAndExpect(studio, undo, typed, 'Ctrl+Z takes it back again');
  await pressAndExpect(studio, undo, { paragraphs: [opening, closing] }, 'the next Ctrl+Z takes back the typing');
  assert.deepEqual(ai.rejections, []);
});
