// What the window benchmarks share: the display they draw on, and the bare WebKitGTK window
// (bench/bare_window.cpp) they measure the program beside.

import { spawn } from 'node:child_process';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = fileURLToPath(new URL('../', import.meta.url));

export const barePath = resolve(process.env.PENMAR_BARE_WINDOW ?? join(repoRoot, 'build/bench/bare_window'));

// The display in DISPLAY, or a virtual one (Xvfb) started for the run, which the caller stops when
// done (null when DISPLAY was set).
export async function ensureDisplay() {
  if (process.env.DISPLAY) return null;
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((done) => xvfb.stdio[3].once('data', (data) => done(String(data).trim())));
  process.env.DISPLAY = `:${number}`;
  return xvfb;
}
