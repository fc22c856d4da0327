// Times export_project in each format and a case-insensitive preview + replace of a non-ASCII term
// on the generated 150,000-word manuscript, through the real dispatcher in build/penmar-host, and
// pandoc (Debian) making EPUB and DOCX from the same text in the same run. Figures only; nothing
// is asserted.
//
//   npm run bench:export          (after scripts/build)
//   PENMAR_HOST=/path/to/penmar-host node bench/export_bench.mjs

import { execFileSync, spawn } from 'node:child_process';
import { mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { writeManuscript } from './manuscript.mjs';

const repoRoot = fileURLToPath(new URL('../', import.meta.url));
const hostPath = resolve(process.env.PENMAR_HOST ?? join(repoRoot, 'build/penmar-host'));

function startHost(home) {
  const child = spawn(hostPath, [], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_DOCUMENTS_DIR: join(home, 'Documents'),
    },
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
  // The most memory the host has held since it started, in MiB (Linux).
  const peakMemory = async () => {
    const status = await readFile(`/proc/${child.pid}/status`, 'utf8');
    return Number(/VmHWM:\s+(\d+) kB/.exec(status)[1]) / 1024;
  };
  const stop = () =>
    new Promise((resolveStop) => {
      child.once('exit', resolveStop);
      child.stdin.end();
    });
  return { call, peakMemory, stop };
}

async function time(label, runs, action) {
  await action(0); // warm the caches once
  const samples = [];
  for (let i = 0; i < runs; i += 1) {
    const start = process.hrtime.bigint();
    await action(i + 1);
    samples.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  samples.sort((a, b) => a - b);
  const at = (q) => samples[Math.min(samples.length - 1, Math.floor(q * samples.length))];
  console.log(
    `${label.padEnd(48)} median ${at(0.5).toFixed(2).padStart(9)} ms   p10 ${at(0.1).toFixed(2)}   p90 ${at(0.9).toFixed(2)}   (${runs} runs)`,
  );
  return at(0.5);
}

// The same manuscript as Markdown for pandoc: a heading per chapter, bold and italic runs marked,
// entity names as plain text.
function markdownOf(title, chapters) {
  const escape = (text) => text.replace(/[\\`*_{}[\]()#+\-.!<>|~^$]/g, '\\$&');
  const inline = (node) => {
    if (node.type === 'entity') return escape(node.text);
    if (node.type !== 'text') return '';
    const text = escape(node.text);
    const core = text.trim();
    if (!core || !(node.format & 3)) return text;
    const mark = (node.format & 1 ? '**' : '') + (node.format & 2 ? '*' : '');
    const closing = [...mark].reverse().join('');
    return text.replace(core, `${mark}${core}${closing}`);
  };
  let out = `---\ntitle: "${title}"\n---\n\n`;
  for (const { title: chapterTitle, document } of chapters) {
    out += `# ${chapterTitle}\n\n`;
    for (const block of JSON.parse(document).root.children) {
      const text = (block.children ?? []).map(inline).join('');
      if (text.trim()) out += `${text}\n\n`;
    }
  }
  return out;
}

const home = await mkdtemp(join(tmpdir(), 'penmar-bench-'));
const host = startHost(home);
try {
  const created = await host.call('create_project', { title: 'Bench', genre: '' });
  const dataHome = join(home, '.local/share');
  const [identifier] = await readdir(dataHome);
  const projectFolder = join(dataHome, identifier, 'penmar', 'projects', created.id);
  const meta = await writeManuscript(projectFolder, { id: created.id });
  const words = meta.chapters.reduce((sum, chapter) => sum + chapter.word_count, 0);
  console.log(`penmar-host: ${hostPath}`);
  console.log(`project: ${meta.chapters.length} chapters, ${words} words\n`);

  const projectId = created.id;
  const opts = (format) => ({ project_id: projectId, chapter_ids: [], title: meta.title, format, author: 'A. Writer' });
  const ours = {};
  for (const format of ['epub', 'docx', 'pdf'])
    ours[format] = await time(`export_project ${format}`, 20, () => host.call('export_project', { opts: opts(format) }));

  // Zürich and Zürych take turns, so every round finds and changes the same number of names.
  await time('preview + replace, ignoring case, "ZÜRICH"', 20, async (i) => {
    const [from, to] = i % 2 === 0 ? ['ZÜRICH', 'Zürych'] : ['ZÜRYCH', 'Zürich'];
    await host.call('preview_global_replace', { projectId, find: from, caseSensitive: false });
    await host.call('global_replace', { projectId, find: from, replace: to, caseSensitive: false });
  });
  console.log(`\npeak memory of penmar-host: ${(await host.peakMemory()).toFixed(1)} MiB`);

  let pandoc = null;
  try {
    pandoc = execFileSync('pandoc', ['--version'], { encoding: 'utf8' }).split('\n')[0];
  } catch {
    console.log('\npandoc is not installed; no comparison');
  }
  if (pandoc) {
    console.log(`\n${pandoc}, from the same text as Markdown`);
    const chapters = [];
    for (const chapter of meta.chapters)
      chapters.push({ title: chapter.title, document: await readFile(join(projectFolder, 'chapters', `${chapter.id}.lexical`), 'utf8') });
    const source = join(home, 'manuscript.md');
    await writeFile(source, markdownOf(meta.title, chapters));
    for (const format of ['epub', 'docx']) {
      const output = join(home, `pandoc.${format}`);
      const theirs = await time(`pandoc ${format}`, 3, () => execFileSync('pandoc', ['-f', 'markdown', '-o', output, source]));
      console.log(`${''.padEnd(48)} export_project is ${(theirs / ours[format]).toFixed(0)}x faster`);
    }
  }
} finally {
  await host.stop();
  await rm(home, { recursive: true, force: true });
}
