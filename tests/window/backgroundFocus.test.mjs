// What the writer did not do never takes the keyboard, in the real window: the writer types in the
// chapter, goes to the chat box or the Ctrl+K instruction box and types on there, and at the pause
// the extraction finds a name, which is then marked in the chapter (and an autocomplete suggestion
// shows at the caret the chapter keeps). Every key lands in the box the writer is typing in, none in
// the chapter, and Enter in the instruction box sends the instruction rather than splitting a
// paragraph.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { plainAnswer, startDoubleForPage } from '../doubles/ai-proxy.mjs';
import { eventually } from '../e2e/projectFiles.mjs';
import { editorSelector, goToChatBox, chatBox, openInstructionBox, shown, waitForWritten } from './chapterEditor.mjs';
import { openStudio, projectWithChapter, skipTour, temporaryFolders } from './studio.mjs';

const timeout = 120000;

const opening = 'Wren sanded the hull until her hands were raw and the light went grey.';
const typedInChapter = ' The keel.';
const written = opening + typedInChapter;
const extraction = (entities) => plainAnswer(JSON.stringify({ entities, relationships: [] }));
const wren = { type: 'character', name: 'Wren', description: 'A boatwright of the harbour.' };

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

const marks = `return [...document.querySelectorAll('${editorSelector} [data-testid="entity-mark"]')].map((mark) => mark.textContent)`;
const nameMarked = `return document.querySelector('${editorSelector} [data-testid="entity-mark"]') !== null`;

// The chapter open in the window, whose name the world does not know yet: the extraction after the
// chapter opens finds nothing, the next one finds Wren.
async function chapterWithUnknownName(t) {
  const ai = await startDoubleForPage(t);
  ai.enqueue('extract', extraction([]));
  const folders = await temporaryFolders(t);
  projectWithChapter(folders, opening);
  const studio = await openStudio(t, folders);
  await skipTour(studio);
  await waitForWritten(studio, [opening], 'the chapter to open');
  await eventually(() => assert.ok(ai.requests.some((request) => request.task === 'extract'), 'the first extraction'), { timeoutMs: 15000 });
  ai.enqueue('extract', extraction([wren]));

  await studio.click(`${editorSelector} p`);
  await studio.pressKeys(['End']);
  await studio.typeKeys(typedInChapter);
  await waitForWritten(studio, [written], 'the typing in the chapter');
  return { ai, studio };
}

// Types into whatever has the focus, a key at a time at a writer's pace, until `happened` (a page
// script) holds, and a dozen keys more. Returns what was typed.
async function typeAcross(studio, happened, what) {
  const words = 'what does wren want most in this chapter and why does she hide it from the crew ';
  let typed = '';
  let keysAfter = null;
  for (let index = 0; keysAfter === null || keysAfter < 12; index += 1) {
    if (index > 600) throw new Error(`No ${what} while the writer typed ${JSON.stringify(typed)}`);
    const key = words[index % words.length];
    await studio.typeKeys(key);
    typed += key;
    if (keysAfter !== null) keysAfter += 1;
    else if (await studio.run(happened)) keysAfter = 0;
    await sleep(50);
  }
  return typed;
}

test('in the window, names marked and a suggestion shown while the writer types in the chat box take no key from it', { timeout }, async (t) => {
  const { ai, studio } = await chapterWithUnknownName(t);
  ai.enqueue('chat', plainAnswer('She set the plane down.'));
  // A suggestion shows and goes again within moments: the page notes that it showed.
  await studio.run(
    `const editor = document.querySelector('${editorSelector}');
     window.__suggestionShown = false;
     new MutationObserver(() => {
       if (editor.querySelector('span[aria-hidden="true"]')) window.__suggestionShown = true;
     }).observe(editor, { childList: true, subtree: true });`,
  );
  await goToChatBox(studio);

  const typed = await typeAcross(studio, `${nameMarked.replace(/^return /, 'return window.__suggestionShown && ')}`, 'marked name and suggestion');
  assert.equal(await studio.run(`return document.querySelector('${chatBox}').value`), typed);
  assert.equal(await studio.run(`return document.activeElement === document.querySelector('${chatBox}')`), true);
  assert.deepEqual(await studio.run(marks), ['Wren']);
  assert.deepEqual((await shown(studio)).paragraphs, [written]);
  assert.deepEqual(ai.rejections, []);
});

test('in the window, names marked while the writer types an instruction after Ctrl+K take no key from the box, and Enter sends it', { timeout }, async (t) => {
  const { ai, studio } = await chapterWithUnknownName(t);
  await openInstructionBox(studio);

  const typed = await typeAcross(studio, nameMarked, 'marked name');
  assert.equal(await studio.run(`return document.activeElement?.placeholder`), 'Rewrite, expand, change tone…');
  assert.equal(await studio.run('return document.activeElement.value'), typed);
  assert.deepEqual((await shown(studio)).paragraphs, [written]);

  await studio.pressKeys(['Enter']);
  const run = () => ai.requests.find((request) => request.task === 'chat' && request.body.stream);
  await eventually(
    async () => assert.ok(run(), `no instruction was sent; the chapter shows ${JSON.stringify((await shown(studio)).paragraphs)}`),
    { timeoutMs: 15000 },
  );
  assert.ok(run().body.messages.at(-1).content.startsWith(`Instruction: ${typed.trim()}\n`), run().body.messages.at(-1).content);
  // The double has no answer for the instruction: the run fails and takes nothing into the chapter,
  // whose one paragraph stays whole.
  await studio.waitFor(`return !document.querySelector('[data-testid="stop-writing"]')`, 'the run to end');
  await waitForWritten(studio, [written], 'the chapter as the writer left it');
  assert.deepEqual(await studio.run(marks), ['Wren']);
  assert.deepEqual(ai.rejections, []);
});
