// The program's windows as the X server knows them: the page's script dialogs are windows of the
// program's own, which WebDriver does not see, so tests ask the display.

import { spawnSync } from 'node:child_process';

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
