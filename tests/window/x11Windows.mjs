// The program's windows as the X server knows them: the page's script dialogs are windows of the
// program's own, and so is what the window shows without a page; WebDriver sees neither, so tests
// ask the display, and answer the dialogs through it.

import { spawnSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = fileURLToPath(new URL('../../', import.meta.url));
// The writer's keyboard on a dialog, for a display without a window manager.
const answerDialogPath = resolve(process.env.PENMAR_ANSWER_DIALOG ?? join(repoRoot, 'build/tests/doubles/answer_dialog'));

function x11(program, args) {
  const run = spawnSync(program, args, { env: process.env, encoding: 'utf8', timeout: 10000 });
  if (run.status !== 0) throw new Error(`${program} failed: ${run.stderr}`);
  return run.stdout;
}

// The top-level windows of process `pid` on the display: their titles and whether each is a
// dialog (transient for another window).
export function windowsOf(pid) {
  const lines = x11('xwininfo', ['-root', '-children']).split('\n');
  return lines.flatMap((line) => {
    const found = line.match(/^\s+(0x[0-9a-f]+) "(.*)":/);
    if (!found) return [];
    const properties = x11('xprop', ['-id', found[1], '_NET_WM_PID', 'WM_TRANSIENT_FOR']);
    if (!new RegExp(`_NET_WM_PID\\(CARDINAL\\) = ${pid}\\b`).test(properties)) return [];
    return [{ title: found[2], dialog: /WM_TRANSIENT_FOR\(WINDOW\): window id/.test(properties) }];
  });
}

export function dialogsOf(pid) {
  return windowsOf(pid).filter((window) => window.dialog);
}

// Presses `keys` on the dialog process `pid` shows, one after another, as the writer does: key names
// as X knows them, a chord joined by "+" ("Shift_L+Tab").
export function answerDialog(pid, ...keys) {
  x11(answerDialogPath, [String(pid), ...keys]);
}

const windowPicturePath = resolve(
  process.env.PENMAR_WINDOW_PICTURE ?? join(repoRoot, 'build/tests/doubles/window_picture'),
);

// What the window of process `pid` shows, as the X server holds it: also the window's own widgets,
// where WebDriver sees only the page. Returns { width, height, pixel(x, y) → [r, g, b] }.
export function windowPicture(pid) {
  const run = spawnSync(windowPicturePath, [String(pid)], { env: process.env, maxBuffer: 256 << 20, timeout: 10000 });
  if (run.status !== 0) throw new Error(`window_picture failed (${run.status}): ${run.stderr}`);
  const header = run.stdout.toString('latin1', 0, 64).match(/^P6\n(\d+) (\d+)\n255\n/);
  if (!header) throw new Error('window_picture wrote no PPM image');
  const [, width, height] = header.map(Number);
  const pixels = run.stdout.subarray(header[0].length);
  return {
    width,
    height,
    pixel(x, y) {
      const start = (y * width + x) * 3;
      return [pixels[start], pixels[start + 1], pixels[start + 2]];
    },
  };
}
