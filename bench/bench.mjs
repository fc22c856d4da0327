// The benchmarks of the native commands, through the real dispatcher in build/penmar-host, printed
// as one table: each operation's median, fastest and slowest call, the host's peak resident memory
// while it ran, and, where another program does the same work, that program's median and the
// ratio of the two. Figures only; nothing is asserted.
//
//   npm run bench                       (after scripts/build)
//   node bench/bench.mjs store          only the groups named (store)
//   node bench/bench.mjs --smoke        tiny sizes and two runs each, to check that it still works
//   PENMAR_HOST=/path/to/penmar-host npm run bench
//
// Works in a temporary home on the real disk: a generated manuscript (60 chapters, 150,000 words,
// bench/manuscript.mjs) and, for the project list, 199 more small projects.

import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readdir, rm } from 'node:fs/promises';
import { cpus, tmpdir } from 'node:os';
import { join } from 'node:path';

import { hostPath, startHost } from './host.mjs';
import { chapterDocument, writeManuscript } from './manuscript.mjs';

const argv = process.argv.slice(2);
const smoke = argv.includes('--smoke');
const groupsAsked = argv.filter((arg) => !arg.startsWith('--'));

const size = smoke
  ? { chapters: 6, words: 3_000, bigChapter: 500, projects: 10, runs: 2, fewRuns: 2 }
  : { chapters: 60, words: 150_000, bigChapter: 10_000, projects: 200, runs: 30, fewRuns: 10 };

const rows = [];

function stats(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], min: sorted[0], max: sorted[sorted.length - 1] };
}

// Times `action` `runs` times after one warm-up call, with the host's peak memory reset before the
// first timed call, and adds a row.
async function measure(context, operation, runs, action, peer) {
  await action(0);
  context.host.resetPeak();
  const samples = [];
  for (let i = 1; i <= runs; i += 1) {
    const start = process.hrtime.bigint();
    await action(i);
    samples.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  rows.push({ operation, runs, ...stats(samples), peakKiB: context.host.peakKiB(), peer: peer ? peer() : undefined });
}

// Runs an outside program the same number of times, under GNU time for its peak memory.
export function timeProgram(name, command, args, runs, options = {}) {
  const timed = existsSync('/usr/bin/time');
  const samples = [];
  let peakKiB = 0;
  for (let i = 0; i <= runs; i += 1) {
    const start = process.hrtime.bigint();
    const result = timed
      ? spawnSync('/usr/bin/time', ['-f', '%M', command, ...args], { encoding: 'utf8', ...options })
      : spawnSync(command, args, { encoding: 'utf8', ...options });
    const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
    if (result.error || result.status !== 0) {
      throw new Error(`${name} failed: ${result.error?.message ?? result.stderr}`);
    }
    if (timed) peakKiB = Math.max(peakKiB, Number(result.stderr.trim().split('\n').pop()));
    if (i > 0) samples.push(elapsed); // the first run warms the caches
  }
  return { name, ...stats(samples), peakKiB: timed ? peakKiB : undefined };
}

// --- Groups ----------------------------------------------------------------------------------------

async function storeGroup(context) {
  const { host, projectId, meta, projectsRoot } = context;
  const bigChapter = chapterDocument(size.bigChapter, 7);
  const chapterId = meta.chapters[0].id;
  const words = size.bigChapter.toLocaleString('en');
  await measure(context, `save_chapter (${words} words, ${(bigChapter.length / 1024).toFixed(0)} KiB)`, size.runs, (i) =>
    host.call('save_chapter', { projectId, chapterId, content: bigChapter, wordCount: size.bigChapter + i }),
  );
  await measure(context, `open_project (${meta.chapters.length} chapters)`, size.runs, () =>
    host.call('open_project', { projectId }),
  );
  await measure(context, `load_all_chapters (${context.words.toLocaleString('en')} words)`, size.runs, () =>
    host.call('load_all_chapters', { projectId }),
  );
  await measure(context, 'rename_chapter', size.runs, (i) =>
    host.call('rename_chapter', { projectId, chapterId, title: `Chapter One, take ${i}` }),
  );
  await measure(context, 'save_chapter_summary', size.runs, (i) =>
    host.call('save_chapter_summary', { projectId, chapterId, summary: `Mara reaches the harbour (${i}).` }),
  );
  const ids = meta.chapters.map((chapter) => chapter.id);
  await measure(context, `reorder_chapters (${ids.length} chapters)`, size.runs, (i) =>
    host.call('reorder_chapters', { projectId, chapterIds: i % 2 ? [...ids].reverse() : ids }),
  );

  for (let index = 1; index < size.projects; index += 1) {
    const id = `bench-project-${String(index).padStart(3, '0')}`;
    await writeManuscript(join(projectsRoot, id), { id, chapters: 3, words: 30, createdAt: String(1700000000 + index) });
  }
  const listed = await host.call('list_projects');
  await measure(context, `list_projects (${listed.length} projects)`, size.runs, () => host.call('list_projects'));
}

const groups = { store: storeGroup };

// --- Table -----------------------------------------------------------------------------------------

function milliseconds(value) {
  if (value === undefined) return '';
  return value >= 100 ? `${value.toFixed(0)} ms` : `${value.toFixed(2)} ms`;
}

function mebibytes(kib) {
  return kib === undefined ? '' : `${(kib / 1024).toFixed(1)} MiB`;
}

function printTable() {
  const header = ['operation', 'runs', 'median', 'min', 'max', 'peak memory', 'peer', 'peer median', 'peer peak', 'ratio'];
  const lines = rows.map((row) => [
    row.operation,
    String(row.runs),
    milliseconds(row.median),
    milliseconds(row.min),
    milliseconds(row.max),
    mebibytes(row.peakKiB),
    row.peer?.name ?? '',
    milliseconds(row.peer?.median),
    mebibytes(row.peer?.peakKiB),
    row.peer ? `${(row.median / row.peer.median).toFixed(2)}×` : '',
  ]);
  const widths = header.map((title, column) => Math.max(title.length, ...lines.map((line) => line[column].length)));
  const format = (cells) =>
    cells.map((cell, column) => (column === 0 ? cell.padEnd(widths[column]) : cell.padStart(widths[column]))).join('  ');
  console.log(format(header));
  console.log(widths.map((width) => '-'.repeat(width)).join('  '));
  for (const line of lines) console.log(format(line));
  console.log('\nratio: the host\'s median over the peer\'s (below 1 means the host is faster).');
}

// --- Run -------------------------------------------------------------------------------------------

const unknown = groupsAsked.filter((name) => !(name in groups));
if (unknown.length > 0) {
  console.error(`unknown group(s): ${unknown.join(', ')}; the groups are: ${Object.keys(groups).join(', ')}`);
  process.exit(2);
}

const home = await mkdtemp(join(tmpdir(), 'penmar-bench-'));
const host = startHost(home);
try {
  // The host names the data folder after the program's identifier; find it from a project it
  // created, then overwrite that project with the generated manuscript.
  const created = await host.call('create_project', { title: 'Bench', genre: '' });
  const dataHome = join(home, '.local/share');
  const [identifier] = await readdir(dataHome);
  const projectsRoot = join(dataHome, identifier, 'penmar', 'projects');
  const meta = await writeManuscript(join(projectsRoot, created.id), {
    id: created.id,
    chapters: size.chapters,
    words: size.words,
  });
  const words = meta.chapters.reduce((sum, chapter) => sum + chapter.word_count, 0);
  console.log(`penmar-host: ${hostPath}`);
  console.log(`manuscript: ${meta.chapters.length} chapters, ${words.toLocaleString('en')} words; ${cpus().length} CPUs\n`);

  const context = { host, home, projectId: created.id, meta, words, projectsRoot };
  for (const [name, group] of Object.entries(groups)) {
    if (groupsAsked.length === 0 || groupsAsked.includes(name)) await group(context);
  }
  printTable();
} finally {
  await host.stop();
  await rm(home, { recursive: true, force: true });
}
