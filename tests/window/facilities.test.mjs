// The shell's own facilities in the real window: the icon window "main" shows, and the window,
// web-view, application and path commands the page may call, answered from GTK.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';

import { identifier, openStudio, postToBridge, temporaryFolders } from './studio.mjs';

const timeout = 90000;

// The X windows of the process, by the pid the window manager protocol records on each.
function windowsOfProcess(pid) {
  const tree = spawnSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  assert.equal(tree.status, 0, tree.stderr);
  return [...tree.stdout.matchAll(/^\s*(0x[0-9a-f]+) "Penmar Studio"/gm)]
    .map(([, id]) => id)
    .filter((id) => spawnSync('xprop', ['-id', id, '_NET_WM_PID'], { encoding: 'utf8' }).stdout.includes(`= ${pid}`));
}

test('window "main" shows the program icon, 32 by 32 pixels', { timeout }, async (t) => {
  const studio = await openStudio(t, await temporaryFolders(t));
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

test('the shell answers the granted window, web-view, application and path commands', { timeout }, async (t) => {
  const folders = await temporaryFolders(t);
  const studio = await openStudio(t, folders);
  let id = 910000;
  const call = (cmd, args = {}) => postToBridge(studio, { id: ++id, cmd, args });

  assert.deepEqual(await call('plugin:window|title'), { ok: 'Penmar Studio' });
  assert.deepEqual(await call('plugin:window|title', { label: 'main' }), { ok: 'Penmar Studio' });
  assert.deepEqual(await call('plugin:window|inner_size'), { ok: { width: 1400, height: 900 } });
  assert.deepEqual(await call('plugin:webview|webview_size'), { ok: { width: 1400, height: 900 } });
  assert.deepEqual(await call('plugin:window|get_all_windows'), { ok: ['main'] });
  assert.deepEqual(await call('plugin:window|is_visible'), { ok: true });
  assert.deepEqual(await call('plugin:window|is_resizable'), { ok: true });
  assert.deepEqual(await call('plugin:window|scale_factor'), { ok: 1 });
  assert.deepEqual(await call('plugin:window|title', { label: 'other' }), { err: 'window not found: other' });

  // The virtual display of the test run is one screen of 1600 x 1000; the window lies on it.
  const monitors = await call('plugin:window|available_monitors');
  assert.equal(monitors.ok.length, 1, JSON.stringify(monitors));
  assert.deepEqual([monitors.ok[0].position, monitors.ok[0].size], [{ x: 0, y: 0 }, { width: 1600, height: 1000 }]);
  assert.deepEqual(await call('plugin:window|current_monitor'), { ok: monitors.ok[0] });
  assert.deepEqual(await call('plugin:window|monitor_from_point', { x: 10, y: 10 }), { ok: monitors.ok[0] });
  assert.deepEqual(await call('plugin:window|monitor_from_point', { x: 1600, y: 10 }), { ok: null });
  const position = await call('plugin:window|inner_position');
  assert.equal(typeof position.ok.x, 'number', JSON.stringify(position));

  assert.deepEqual(await call('plugin:app|name'), { ok: 'Penmar Studio' });
  assert.deepEqual(await call('plugin:app|version'), { ok: '0.1.0' });
  assert.deepEqual(await call('plugin:app|identifier'), { ok: identifier });
  assert.deepEqual(await call('plugin:path|resolve_directory', { directory: 'appData', path: 'penmar' }), {
    ok: join(folders.env.XDG_DATA_HOME, identifier, 'penmar'),
  });

  // What the program does not have says so; what is not granted stays refused, and the title with it.
  assert.deepEqual(await call('plugin:tray|new', {}), { err: 'The tray facility is not available in Penmar Studio' });
  assert.deepEqual(await call('plugin:window|set_title', { value: 'Hijacked' }), {
    err: 'Command plugin:window|set_title not allowed by ACL',
  });
  assert.deepEqual(await call('plugin:window|title'), { ok: 'Penmar Studio' });
});
