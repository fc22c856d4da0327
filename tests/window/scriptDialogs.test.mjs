// The page's confirm, alert and prompt dialogs are the program's own: a writer sees them titled
// with the program's name, never with the word JavaScript and the page's internal address.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { eventually } from '../e2e/projectFiles.mjs';
import { hostAnswer, openStudio, skipTour, temporaryFolders } from './studio.mjs';
import { dialogsOf } from './x11Windows.mjs';

const timeout = 120000;

test("the World Board's Clear asks in a dialog titled with the program's name", { timeout }, async (t) => {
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
  assert.deepEqual(dialogsOf(studio.pid), [], 'no dialog is up before Clear');

  // The page waits in its confirm until the dialog is answered, so the click may come back with
  // the dialog still up.
  await studio.clickButton('Clear').catch(() => {});
  await eventually(() => assert.ok(dialogsOf(studio.pid).length > 0, 'a dialog is up'), { timeoutMs: 10000, intervalMs: 100 });
  assert.deepEqual(
    dialogsOf(studio.pid),
    [{ title: 'Penmar Studio', dialog: true }],
  );
});
