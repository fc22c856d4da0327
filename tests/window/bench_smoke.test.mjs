// The start-up benchmark at one start of each program: it must still start the real window and the
// bare peer, read both paint timelines and print its table, so that a changed page or window shows
// here and not on the day someone wants the figures. Times and sizes are not looked at.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

test('the start-up benchmark starts both windows once and prints one table', { timeout: 180_000 }, async () => {
  const script = fileURLToPath(new URL('../../bench/window_start.mjs', import.meta.url));
  const run = spawn(process.execPath, [script, '--smoke'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  run.stdout.setEncoding('utf8').on('data', (chunk) => (output += chunk));
  run.stderr.setEncoding('utf8').on('data', (chunk) => (output += chunk));
  const status = await new Promise((done) => run.once('exit', done));
  assert.equal(status, 0, output);

  const lines = output.split('\n');
  const header = lines.findIndex((line) => line.startsWith('program'));
  assert.ok(header >= 0, output);
  assert.match(lines[header], /first paint median +min +max +memory \(Pss\) +memory \(Rss\)/);
  const figures = / +\d+ ms +\d+ ms +\d+ ms +\d+\.\d MB +\d+\.\d MB$/;
  for (const program of ['penmar-studio', 'bare WebKitGTK window']) {
    const row = lines.find((line) => line.startsWith(`${program}  `));
    assert.match(row ?? '', figures, `${program} missing from:\n${output}`);
  }
  assert.match(output, /first paint of penmar-studio \/ bare window: \d+\.\d\dx/);
});
