// The shell's own facilities in the real window: the icon window "main" shows.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

import { startStudio, temporaryHome } from './studio.mjs';

const timeout = 90000;

async function openStudio(t) {
  const folders = await temporaryHome();
  const studio = await startStudio(folders);
  t.after(async () => {
    await studio.kill();
    await folders.remove();
  });
  await studio.waitFor(`return document.querySelector('header')`, 'the page');
  return { folders, studio };
}

// The X windows of the process, by the pid the window manager protocol records on each.
function windowsOfProcess(pid) {
  const tree = spawnSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  assert.equal(tree.status, 0, tree.stderr);
  return [...tree.stdout.matchAll(/^\s*(0x[0-9a-f]+) "Penmar Studio"/gm)]
    .map(([, id]) => id)
    .filter((id) => spawnSync('xprop', ['-id', id, '_NET_WM_PID'], { encoding: 'utf8' }).stdout.includes(`= ${pid}`));
}

test('window "main" shows the program icon, 32 by 32 pixels', { timeout }, async (t) => {
  const { studio } = await openStudio(t);
  const [window] = windowsOfProcess(studio.pid);
  assert.ok(window, 'window "main" is on the display');
  // _NET_WM_ICON holds width, height and then the pixels of each image of the window's icon.
  const icon = spawnSync('xprop', ['-id', window, '-notype', '32c', '_NET_WM_ICON'], { encoding: 'utf8' });
  const values = icon.stdout.replace(/^_NET_WM_ICON\s*=\s*/, '').split(',').map((value) => Number(value.trim()));
  assert.deepEqual(values.slice(0, 2), [32, 32], icon.stdout.slice(0, 200) || icon.stderr);
  assert.equal(values.length, 2 + 32 * 32, 'one image, of 32 x 32 pixels');
  // ARGB: the corners are transparent, the middle of the drawing opaque.
  assert.equal(values[2] >>> 24, 0);
  assert.equal(values[2 + 16 * 32 + 16] >>> 24, 255);
});
