// The page's confirm, alert and prompt dialogs are the program's own: a writer sees them titled
// with the program's name, never with the word JavaScript and the page's internal address.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

import { eventually } from '../e2e/projectFiles.mjs';
import { hostAnswer, openStudio, skipTour, temporaryFolders } from './studio.mjs';

const timeout = 120000;

function x11(program, args) {
  const run = spawnSync(program, args, { env: process.env, encoding: 'utf8', timeout: 10000 });
  if (run.status !== 0) throw new Error(`${program} failed: ${run.stderr}`);
  return run.stdout;
}

// The top-level windows of process `pid` on the display: their titles and whether each is a
// dialog (transient for another window).
function windowsOf(pid) {
  const lines = x11('xwininfo', ['-root', '-children']).split('\n');
  return lines.flatMap((line) => {
    const found = line.match(/^\s+(0x[0-9a-f]+) "(.*)":/);
    if (!found) return [];
    const properties = x11('xprop', ['-id', found[1], '_NET_WM_PID', 'WM_TRANSIENT_FOR']);
    if (!new RegExp(`_NET_WM_PID\\(CARDINAL\\) = ${pid}\\b`).test(properties)) return [];
    return [{ title: found[2], dialog: /WM_TRANSIENT_FOR\(WINDOW\): window id/.test(properties) }];
  });
}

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
  assert.deepEqual(windowsOf(studio.pid).filter((window) => window.dialog), [], 'no dialog is up before Clear');

  // The page waits in its confirm until the dialog is answered, so the click may come back with
  // the dialog still up.
  await studio.clickButton('Clear').catch(() => {});
  await eventually(() => assert.ok(windowsOf(studio.pid).some((window) => window.dialog), 'a dialog is up'), { timeoutMs: 10000, intervalMs: 100 });
  assert.deepEqual(
    windowsOf(studio.pid).filter((window) => window.dialog),
    [{ title: 'Penmar Studio', dialog: true }],
  );
});
