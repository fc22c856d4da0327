// The window benchmarks at their smallest: the start-up benchmark at one start of each program must
// still start the real window and the bare peer, read both paint timelines and print its table; the
// typing benchmark must still open a small chapter without marked names, with them and with five
// in every paragraph, and the bare editor, type into each, rescan after an extraction (with keys typed
// during the rescan) and print its
// table. So a changed page or window shows here and not on the day someone wants the figures. Times
// and sizes are not looked at.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

// Runs `bench/<name> --smoke` and answers what it printed, once it has ended well.
async function smokeRun(name) {
  const script = fileURLToPath(new URL(`../../bench/${name}`, import.meta.url));
  const run = spawn(process.execPath, [script, '--smoke'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  run.stdout.setEncoding('utf8').on('data', (chunk) => (output += chunk));
  run.stderr.setEncoding('utf8').on('data', (chunk) => (output += chunk));
  const status = await new Promise((done) => run.once('exit', done));
  assert.equal(status, 0, output);
  return output;
}

test('the start-up benchmark starts both windows once and prints one table', { timeout: 180_000 }, async () => {
  const output = await smokeRun('window_start.mjs');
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

test('the typing benchmark types into a small chapter with and without names and into the bare editor, and prints one table', { timeout: 300_000 }, async () => {
  const output = await smokeRun('window_typing.mjs');
  const lines = output.split('\n');
  const header = lines.findIndex((line) => line.startsWith('chapter'));
  assert.ok(header >= 0, output);
  assert.match(
    lines[header],
    /paced median +paced p95 +80 ms apart median +80 ms apart p95 +during rescan median +during rescan p95 +during rescan max +rescan updates +burst median +burst max +longest task after pause +open +rescan after opening +rescan after extraction$/,
  );
  const rest = ' +\\d+ ms +\\d+ ms +\\d+ ms +(\\d+ ms|–) +(\\d+ ms|–) +(\\d+ ms|–)$';
  const withoutNames = new RegExp(` +\\d+ ms +\\d+ ms( +–){6}${rest}`);
  const withNames = new RegExp(` +\\d+ ms +\\d+ ms( +\\d+ ms){5} +\\d+ in \\d+ ms${rest}`);
  for (const [row, figures] of [
    ['no names marked', withoutNames],
    ['names marked', withNames],
    ['5 names a paragraph', withNames],
    ['bare Lexical, names as spans', withoutNames],
  ]) {
    const line = lines.find((candidate) => candidate.includes(`, ${row}  `) || candidate.includes(`, ${row} (`));
    assert.match(line ?? '', figures, `${row} missing from:\n${output}`);
  }
  assert.match(output, /paced p95 marked \/ unmarked \d+\.\d\dx/);
  assert.match(output, /typing during a rescan \/ without one: median \d+\.\d\dx .*, p95 \d+\.\d\dx/);
});
