import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

// The benchmark command at tiny sizes: it must still run every operation against the current host
// and print its table, so that a changed command or argument shows here and not on the day
// someone wants the figures. Times are not looked at.
test('the benchmark command runs every operation at tiny sizes and prints one table', () => {
  const script = fileURLToPath(new URL('../../bench/bench.mjs', import.meta.url));
  const result = spawnSync(process.execPath, [script, '--smoke'], { encoding: 'utf8', timeout: 120_000 });
  assert.equal(result.status, 0, result.stderr || result.stdout);
  const lines = result.stdout.split('\n');
  const header = lines.findIndex((line) => line.startsWith('operation'));
  assert.ok(header >= 0, result.stdout);
  assert.match(lines[header], /median +min +max +peak memory +peer +peer median +peer peak +ratio/);
  const operations = lines
    .slice(header + 2)
    .filter((line) => /\d ms/.test(line))
    .map((line) => line.split(/\s{2,}/)[0].replace(/,? \(.*$/, '').replace(/, ignoring case$/, ''));
  for (const expected of [
    'save_chapter',
    'open_project',
    'load_all_chapters',
    'rename_chapter',
    'save_chapter_summary',
    'reorder_chapters',
    'list_projects',
    'save_worldbuilding',
    'load_worldbuilding',
    'merge_worldbuilding',
    'index_document',
    'query_bible',
    'export_project epub',
    'export_project docx',
    'export_project pdf',
    'preview_global_replace',
    'global_replace',
  ]) {
    assert.ok(operations.includes(expected), `${expected} missing from:\n${result.stdout}`);
  }
  // The requests left waiting on a silent database have a memory figure, not times.
  assert.match(result.stdout, /^100 requests waiting on a silent database \(.*\) +1 +\d+\.\d MiB/m);
  assert.match(result.stdout, /: \d+\.\d KiB per waiting request\.$/m);
});
