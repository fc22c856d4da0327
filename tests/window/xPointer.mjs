// The writer's mouse on the test display: the X server's own pointer, moved and clicked through
// XTEST (tests/doubles/x_pointer), so the toolkit and the engine see what a real mouse sends and work
// out double and triple clicks themselves. WebDriver's pointer actions reach the page another way.

import { spawnSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = fileURLToPath(new URL('../../', import.meta.url));
const xPointerPath = resolve(process.env.PENMAR_X_POINTER ?? join(repoRoot, 'build/tests/doubles/x_pointer'));

function xPointer(args) {
  const run = spawnSync(xPointerPath, args.map(String), { env: process.env, encoding: 'utf8', timeout: 10000 });
  if (run.status !== 0) throw new Error(`x_pointer ${args.join(' ')} failed: ${run.stderr}`);
}

// The pointer of the window `studio` shows: moves and clicks at points of the page's viewport. The
// viewport's place on the screen is learnt once, from where the page sees the pointer arrive.
export async function windowPointer(studio) {
  await studio.run(`window.__pointerSeen = null;
    addEventListener('mousemove', (event) => (window.__pointerSeen = [event.clientX, event.clientY]));`);
  let seen = null;
  for (const [x, y] of [[400, 300], [420, 310]]) {
    xPointer([x, y]);
    seen = await studio.waitFor(`const seen = window.__pointerSeen; return seen && seen[0] !== ${seen?.[0] ?? 'null'} && seen`, 'the page to see the pointer');
  }
  const offset = [420 - seen[0], 310 - seen[1]];
  const onScreen = (x, y) => [Math.round(x + offset[0]), Math.round(y + offset[1])];
  return {
    moveTo: (x, y) => xPointer(onScreen(x, y)),
    // `clicks` quick clicks of the left button at the viewport's point (x, y).
    click: (x, y, clicks = 1) => xPointer([...onScreen(x, y), clicks]),
  };
}
