// The page's confirm, alert and prompt dialogs are the program's own: a writer sees them titled
// with the program's name, never with the word JavaScript and the page's internal address, and the
// page gets the answer the writer gave. The World Board's Clear and a chapter's bin ask there
// before they delete anything.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { eventually } from '../e2e/projectFiles.mjs';
import { hostAnswer, openStudio, projectWithChapter, skipTour, temporaryFolders } from './studio.mjs';
import { answerDialog, dialogsOf } from './x11Windows.mjs';

const timeout = 120000;

// A project whose story world holds one entity, open in the window on the World Board.
async function worldBoardWithOneCard(t) {
  const folders = await temporaryFolders(t);
  const project = hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' }).ok;
  hostAnswer(folders, 'merge_worldbuilding', {
    projectId: project.id,
    newEntities: [{ entity_type: 'character', name: 'Mara', description: 'A sailor.' }],
    newRelationships: [],
  });
  const studio = await openStudio(t, folders);
  await skipTour(studio);
  await studio.click('#tut-worldboard');
  await studio.waitFor(`return document.querySelectorAll('[data-testid="world-card"]').length === 1`, 'the card');
  const savedEntities = () => hostAnswer(folders, 'load_worldbuilding', { projectId: project.id }).ok.entities.length;
  return { studio, savedEntities };
}

// Clicks what asks (`click`) and waits for the question to show. The page waits in its confirm
// until the dialog is answered, so the click may come back with the dialog still up.
async function ask(studio, click) {
  await click().catch(() => {});
  await eventually(() => assert.ok(dialogsOf(studio.pid).length > 0, 'a dialog is up'), { timeoutMs: 10000, intervalMs: 100 });
}
const askToClear = (studio) => ask(studio, () => studio.clickButton('Clear'));

// Records what the page's confirm asked and answered, in order: the page acts on an answer as soon
// as it returns. The returned function waits for the `count`th answer and gives all of them.
async function recordConfirms(studio) {
  await studio.run(`const ask = window.confirm; window.__confirmed = [];
    window.confirm = (message) => { const answer = ask.call(window, message); window.__confirmed.push([message, answer]); return answer; };`);
  return (count) => studio.waitFor(`return window.__confirmed.length === ${count} && window.__confirmed`, `answer ${count}`);
}

// Cancel, reached from OK (the button that has the focus) by Shift+Tab, and Escape say no.
const sayingNo = [
  ['Cancel', ['Shift_L+Tab', 'space']],
  ['Escape', ['Escape']],
];

test("the World Board's Clear keeps the world when the writer says no, and clears it on OK", { timeout }, async (t) => {
  const { studio, savedEntities } = await worldBoardWithOneCard(t);
  const answered = await recordConfirms(studio);

  for (const [index, [answer, keys]] of sayingNo.entries()) {
    await askToClear(studio);
    answerDialog(studio.pid, ...keys);
    assert.equal((await answered(index + 1))[index][1], false, `${answer} answers no`);
    assert.deepEqual(dialogsOf(studio.pid), [], `${answer} closes the dialog`);
    assert.equal(await studio.run(`return document.querySelectorAll('[data-testid="world-card"]').length`), 1, `${answer}: the card stays`);
    assert.equal(savedEntities(), 1, `${answer}: the world file keeps the entity`);
  }

  await askToClear(studio);
  answerDialog(studio.pid, 'Return');
  assert.equal((await answered(3))[2][1], true, 'OK answers yes');
  await studio.waitFor(`return document.querySelectorAll('[data-testid="world-card"]').length === 0`, 'the board to clear');
  await eventually(() => assert.equal(savedEntities(), 0, 'OK: the world file is cleared'), { timeoutMs: 10000, intervalMs: 200 });
});

test("a chapter's bin asks in the program's dialog, naming the chapter: no keeps it, OK deletes it", { timeout }, async (t) => {
  const folders = await temporaryFolders(t);
  const project = projectWithChapter(folders, 'Mara waits at the harbour.');
  const harbour = hostAnswer(folders, 'create_chapter', { projectId: project.id, title: 'Harbour' }).ok;
  const studio = await openStudio(t, folders);
  await skipTour(studio);
  const row = `#tut-sidebar [data-chapter-id="${harbour.id}"]`;
  await studio.waitFor(`return document.querySelector('${row}') !== null`, 'the chapter row');
  const storedChapters = () => hostAnswer(folders, 'open_project', { projectId: project.id }).ok.chapters.map((chapter) => chapter.id);
  const answered = await recordConfirms(studio);
  const askToDelete = () => ask(studio, () => studio.click(`${row} button[aria-label="Delete chapter"]`));
  const question = 'Delete the chapter "Harbour" and all its text?';

  for (const [index, [answer, keys]] of sayingNo.entries()) {
    await askToDelete();
    assert.deepEqual(dialogsOf(studio.pid), [{ title: 'Penmar Studio', dialog: true }]);
    answerDialog(studio.pid, ...keys);
    assert.deepEqual((await answered(index + 1))[index], [question, false], `${answer} answers no`);
    assert.deepEqual(dialogsOf(studio.pid), [], `${answer} closes the dialog`);
    assert.equal(await studio.run(`return document.querySelector('${row}') !== null`), true, `${answer}: the row stays`);
    assert.deepEqual(storedChapters(), [project.chapters[0].id, harbour.id], `${answer}: the chapter stays on disk`);
  }

  await askToDelete();
  answerDialog(studio.pid, 'Return');
  assert.deepEqual((await answered(3))[2], [question, true], 'OK answers yes');
  await studio.waitFor(`return document.querySelector('${row}') === null`, 'the row to go');
  await eventually(() => assert.deepEqual(storedChapters(), [project.chapters[0].id], 'OK: the chapter is deleted'), {
    timeoutMs: 10000,
    intervalMs: 200,
  });
});

test("the World Board's Clear asks in a dialog titled with the program's name", { timeout }, async (t) => {
  const { studio } = await worldBoardWithOneCard(t);
  assert.deepEqual(dialogsOf(studio.pid), [], 'no dialog is up before Clear');

  await askToClear(studio);
  assert.deepEqual(
    dialogsOf(studio.pid),
    [{ title: 'Penmar Studio', dialog: true }],
  );
});
