// Times the store's commands through the real dispatcher in build/penmar-host, one call at a time,
// and prints the median and spread of each. Figures only; nothing is asserted.
//
//   npm run bench:store          (after scripts/build)
//   PENMAR_HOST=/path/to/penmar-host node bench/store_bench.mjs
//
// Works in a temporary home: a generated 60-chapter, 150,000-word project, a 10,000-word chapter
// for saving, and 199 more small projects so that the project list holds 200.

import { spawn } from 'node:child_process';
import { mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { chapterDocument, writeManuscript } from './manuscript.mjs';

const repoRoot = fileURLToPath(new URL('../', import.meta.url));
const hostPath = resolve(process.env.PENMAR_HOST ?? join(repoRoot, 'build/penmar-host'));

function startHost(home) {
  const child = spawn(hostPath, [], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, '.local/share') },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const waiting = new Map();
  let nextId = 1;
  createInterface({ input: child.stdout }).on('line', (line) => {
    const answer = JSON.parse(line);
    waiting.get(answer.id)?.(answer);
    waiting.delete(answer.id);
  });
  const call = (cmd, args = {}) =>
    new Promise((resolveCall, reject) => {
      const id = nextId++;
      waiting.set(id, (answer) => ('err' in answer ? reject(new Error(`${cmd}: ${answer.err}`)) : resolveCall(answer.ok)));
      child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  const stop = () =>
    new Promise((resolveStop) => {
      child.once('exit', resolveStop);
      child.stdin.end();
    });
  return { call, stop };
}

async function time(label, runs, action) {
  await action(); // warm the caches once
  const samples = [];
  for (let i = 0; i < runs; i += 1) {
    const start = process.hrtime.bigint();
    await action(i);
    samples.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  samples.sort((a, b) => a - b);
  const at = (q) => samples[Math.min(samples.length - 1, Math.floor(q * samples.length))];
  console.log(
    `${label.padEnd(48)} median ${at(0.5).toFixed(2).padStart(8)} ms   p10 ${at(0.1).toFixed(2)}   p90 ${at(0.9).toFixed(2)}   (${runs} runs)`,
  );
}

const home = await mkdtemp(join(tmpdir(), 'penmar-bench-'));
const host = startHost(home);
try {
  // The host decides the data folder (it is named by the program's identifier); find it from a
  // project it created, then overwrite that project with the generated manuscript.
  const created = await host.call('create_project', { title: 'Bench', genre: '' });
  const dataHome = join(home, '.local/share');
  const [identifier] = await readdir(dataHome);
  const projectsRoot = join(dataHome, identifier, 'penmar', 'projects');
  const meta = await writeManuscript(join(projectsRoot, created.id), { id: created.id });
  const words = meta.chapters.reduce((sum, chapter) => sum + chapter.word_count, 0);
  console.log(`penmar-host: ${hostPath}`);
  console.log(`project: ${meta.chapters.length} chapters, ${words} words\n`);

  const projectId = created.id;
  const bigChapter = chapterDocument(10_000, 7);
  const chapterId = meta.chapters[0].id;
  await time(`save_chapter (10,000 words, ${(bigChapter.length / 1024).toFixed(0)} KiB)`, 30, (i) =>
    host.call('save_chapter', { projectId, chapterId, content: bigChapter, wordCount: 10_000 + (i ?? 0) }),
  );
  await time('open_project (60 chapters)', 100, () => host.call('open_project', { projectId }));
  await time('load_all_chapters (150,000 words)', 30, () => host.call('load_all_chapters', { projectId }));

  for (let index = 1; index < 200; index += 1) {
    const id = `bench-project-${String(index).padStart(3, '0')}`;
    await writeManuscript(join(projectsRoot, id), {
      id,
      chapters: 3,
      words: 30,
      createdAt: String(1700000000 + index),
    });
  }
  const list = await host.call('list_projects');
  await time(`list_projects (${list.length} projects)`, 50, () => host.call('list_projects'));
} finally {
  await host.stop();
  await rm(home, { recursive: true, force: true });
}
