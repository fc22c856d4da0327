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
// bench/manuscript.mjs) and, for the project list, 199 more small projects. The Story Bible group
// uses the Chroma server at PENMAR_CHROMA_URL when set, else starts one on a free loopback port; the
// waiting group points a host of its own at a server that takes connections and never answers, and
// others at one that answers 16 MiB listings. The held group starts hosts of its own, one against a
// stand-in database that answers at once.
// The export group has pandoc (Debian) make EPUB and DOCX from the same text, when it is installed.

import { spawn, spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { createServer as createHttpServer } from 'node:http';
import { createServer } from 'node:net';
import { cpus, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { ChromaClient } from 'chromadb';

import { hostPath, startHost } from './host.mjs';
import { chapterDocument, writeManuscript } from './manuscript.mjs';
import { printColumns, stats } from './table.mjs';

const argv = process.argv.slice(2);
const smoke = argv.includes('--smoke');
const groupsAsked = argv.filter((arg) => !arg.startsWith('--'));

const size = smoke
  ? { chapters: 6, words: 3_000, bigChapter: 500, projects: 10, runs: 2, fewRuns: 2, peerRuns: 1 }
  : { chapters: 60, words: 150_000, bigChapter: 10_000, projects: 200, runs: 30, fewRuns: 10, peerRuns: 3 };

const repoRoot = fileURLToPath(new URL('../', import.meta.url));
const rows = [];
// Figures a row of the table has no column for, printed below it.
const notes = [];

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

// Times the host's `ours` and a peer's `theirs` doing the same work, alternately, so that whatever
// the shared server does in the background (Chroma keeps indexing after a large upsert) falls on
// both alike. The peer runs inside this process, so it has no peak memory of its own to show.
async function measurePair(context, operation, runs, ours, peerName, theirs) {
  await ours();
  await theirs();
  context.host.resetPeak();
  const samples = [[], []];
  const timed = async (action, into) => {
    const start = process.hrtime.bigint();
    await action();
    into.push(Number(process.hrtime.bigint() - start) / 1e6);
  };
  for (let i = 0; i < runs; i += 1) {
    if (i % 2 === 0) {
      await timed(ours, samples[0]);
      await timed(theirs, samples[1]);
    } else {
      await timed(theirs, samples[1]);
      await timed(ours, samples[0]);
    }
  }
  rows.push({
    operation,
    runs,
    ...stats(samples[0]),
    peakKiB: context.host.peakKiB(),
    peer: { name: peerName, ...stats(samples[1]) },
  });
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

async function worldGroup(context) {
  const { host, projectId } = context;
  const types = ['character', 'location', 'organization', 'lore', 'event'];
  const count = smoke ? 20 : 300;
  const entities = Array.from({ length: count }, (_, i) => ({
    id: randomUUID(),
    entity_type: types[i % types.length],
    name: `Entity ${i} of Kestrel Bay`,
    description: `Someone or something the manuscript mentions, number ${i}.`,
    x: 80 + 300 * (i % types.length),
    y: 80 + 180 * Math.floor(i / types.length),
  }));
  const relationships = Array.from({ length: count }, (_, i) => ({
    id: randomUUID(),
    source: entities[i].id,
    target: entities[(i + 1) % count].id,
    label: 'knows',
  }));
  const data = { entities, relationships };
  await measure(context, `save_worldbuilding (${count} entities)`, size.runs, () =>
    host.call('save_worldbuilding', { projectId, data }),
  );
  await measure(context, `load_worldbuilding (${count} entities)`, size.runs, () =>
    host.call('load_worldbuilding', { projectId }),
  );
  // One chapter's extraction: names the world already knows (so every run does the same work),
  // a relationship between two of them that is already stored, and one that is new only once.
  const newEntities = entities.slice(0, 20).map((entity) => ({
    entity_type: entity.entity_type,
    name: entity.name.toUpperCase(),
    description: entity.description,
  }));
  const newRelationships = [
    { source: entities[0].name, target: entities[1].name, label: 'Knows' },
    { source: entities[2].name, target: entities[7].name, label: 'owes money to' },
  ];
  await measure(context, `merge_worldbuilding (20 into ${count} entities)`, size.runs, () =>
    host.call('merge_worldbuilding', { projectId, newEntities, newRelationships }),
  );
}

function freePort() {
  return new Promise((resolvePort) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

async function startChroma(folder) {
  const port = await freePort();
  const child = spawn(join(repoRoot, 'node_modules/.bin/chroma'), ['run', '--path', folder, '--host', '127.0.0.1', '--port', `${port}`], {
    stdio: 'ignore',
  });
  const url = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 120; i += 1) {
    try {
      if ((await fetch(`${url}/api/v2/heartbeat`)).ok) return { url, child };
    } catch {
      // not up yet
    }
    await new Promise((resolveWait) => setTimeout(resolveWait, 500));
  }
  child.kill();
  throw new Error('Chroma did not start');
}

// The windows index_document makes: 150 words, each starting 130 words after the one before.
function wordWindows(text) {
  const words = text.split(/\s+/u).filter(Boolean);
  const out = [];
  for (let start = 0; start < words.length; start += 130) {
    out.push(words.slice(start, start + 150).join(' '));
    if (start + 150 >= words.length) break;
  }
  return out;
}

async function bibleGroup(context) {
  const { host, chromaUrl } = context;
  const { hostname, port } = new URL(chromaUrl);
  const client = new ChromaClient({ host: hostname, port: Number(port), ssl: false });
  // A chapter's worth of the manuscript's own text.
  const texts = await host.call('load_all_chapters', { projectId: context.projectId });
  const wanted = size.bigChapter;
  const content = texts
    .map((chapter) => chapter.text)
    .join('\n\n')
    .split(/\s+/u)
    .slice(0, wanted)
    .join(' ');
  const windows = wordWindows(content);
  const zeros = () => new Array(384).fill(0);
  const documentId = `${randomUUID()}::chapter`;
  // The client warns on every call that the collection has no embedding function; the vectors are given.
  const warn = console.warn;
  console.warn = (...args) => (String(args[0]).startsWith('No embedding function') ? undefined : warn(...args));
  try {
    await measurePair(
      context,
      `index_document (${wanted.toLocaleString('en')} words, ${windows.length} windows)`,
      size.fewRuns,
      () => host.call('index_document', { payload: { document_id: documentId, content, chapter: 1 } }),
      'chromadb JS client',
      async () => {
        // The same two requests: get-or-create, then one upsert of every window.
        const collection = await client.getOrCreateCollection({ name: 'story_bible', embeddingFunction: null });
        await collection.upsert({
          ids: windows.map(() => randomUUID()),
          documents: windows,
          embeddings: windows.map(zeros),
          metadatas: windows.map((_, i) => ({ chapter: 1, chunk_index: i, document_id: documentId })),
        });
      },
    );
    await measurePair(
      context,
      'query_bible (5 passages)',
      size.runs,
      () => host.call('query_bible', { payload: { cursor_context: 'Mara at the harbour', n_results: 5 } }),
      'chromadb JS client',
      async () => {
        const collection = await client.getOrCreateCollection({ name: 'story_bible', embeddingFunction: null });
        await collection.query({ queryEmbeddings: [zeros()], nResults: 5, include: ['documents', 'distances'] });
      },
    );
  } finally {
    console.warn = warn;
  }
}

// What requests cost while they wait on a database that takes connections and never answers: the
// page sends an index_document of the whole chapter and a query_bible of an excerpt after every
// pause in typing, answered or not. The row shows the host's peak; the cost of one waiting request
// is printed below the table.
async function waitingGroup(context) {
  const pauses = smoke ? 50 : 1000;
  const sockets = new Set();
  const silent = createServer((socket) => {
    sockets.add(socket);
    socket.on('data', () => {});
    socket.on('error', () => {});
  });
  await new Promise((listening) => silent.listen(0, '127.0.0.1', listening));
  const waitingHost = startHost(join(context.home, 'waiting'), { PENMAR_CHROMA_URL: `http://127.0.0.1:${silent.address().port}` });
  try {
    const texts = await context.host.call('load_all_chapters', { projectId: context.projectId });
    const words = texts.map((chapter) => chapter.text).join(' ').split(/\s+/u).filter(Boolean);
    const chapterWords = Math.min(3000, words.length);
    const chapter = words.slice(0, chapterWords).join(' ');
    const excerpt = words.slice(0, 200).join(' ');
    await waitingHost.call('list_projects');
    const before = waitingHost.residentKiB();
    for (let i = 0; i < pauses; i += 1) {
      waitingHost.call('index_document', { payload: { document_id: `p::c${i}`, content: chapter, chapter: 0 } }).catch(() => {});
      waitingHost.call('query_bible', { payload: { cursor_context: excerpt, n_results: 5 } }).catch(() => {});
    }
    // The host reads in order: once this answers it has taken every request above. They then have
    // a moment to go as far as they go.
    await waitingHost.call('generate_plan', { payload: { prompt: 'Next?', context: [] } });
    await new Promise((settled) => setTimeout(settled, 1000));
    const perRequest = (waitingHost.residentKiB() - before) / (2 * pauses);
    const operation = `${(2 * pauses).toLocaleString('en')} requests waiting on a silent database (${chapterWords.toLocaleString('en')}-word chapters)`;
    rows.push({ operation, runs: 1, peakKiB: waitingHost.peakKiB() });
    notes.push(`${operation}: ${perRequest.toFixed(1)} KiB per waiting request.`);
  } finally {
    await waitingHost.kill();
    for (const socket of sockets) socket.destroy();
    silent.close();
  }
}

// What answers cost while they are read: 16 listings of 16 MiB answered at once, by a loopback
// server that stands in for the database, each of a kind no real listing is: a million and a half
// empty records, nested empty lists, or one entity whose description fills the answer. The row
// shows the host's peak; below the table, what it still holds once every listing has answered, and
// how long a health check asked meanwhile took.
async function longAnswersGroup(context) {
  const limit = 16 * 1024 * 1024;
  const listingOf = (id, documentText, metadata) => {
    const items = [id, documentText, metadata];
    const perRecord = items.reduce((sum, item) => sum + (item ? item.length + 1 : 0), 0);
    const records = Math.floor((limit - 64) / perRecord);
    const list = (item) => (item ? Array(records).fill(item).join(',') : '');
    return `{"ids":[${list(id)}],"documents":[${list(documentText)}],"metadatas":[${list(metadata)}]}`;
  };
  const longDescription = `"[lore] Ledger: ${'a'.repeat(limit - 200)}"`;
  const kinds = [
    ['empty records', listingOf('""', 'null', '{}')],
    ['nested empty lists', listingOf('', '', '[[[[[[[[]]]]]]]]')],
    ['one long description', `{"ids":["a"],"documents":[${longDescription}],"metadatas":[{"name":"Ledger"}]}`],
  ];
  const answers = smoke ? 2 : 16;
  for (const [kind, listing] of kinds) {
    const body = Buffer.from(listing);
    const database = createHttpServer((request, response) => {
      request.resume();
      request.on('end', () => {
        const reply = request.url.endsWith('/heartbeat') ? '{}' : request.url.endsWith('/collections') ? '{"id":"7b1c"}' : body;
        response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(reply) });
        response.end(reply);
      });
    });
    await new Promise((listening) => database.listen(0, '127.0.0.1', listening));
    const host = startHost(join(context.home, `long-answers-${kind.replaceAll(" ", "-")}`), {
      PENMAR_CHROMA_URL: `http://127.0.0.1:${database.address().port}`,
    });
    try {
      await host.call('check_chroma_health');
      const before = host.residentKiB();
      const listings = [];
      for (let i = 0; i < answers; i += 1) listings.push(host.call('list_world_entities', { projectId: `p${i}` }).catch(() => {}));
      await new Promise((settled) => setTimeout(settled, 500));
      const asked = performance.now();
      await host.call('check_chroma_health');
      const health = performance.now() - asked;
      await Promise.all(listings);
      const operation = `${answers} listings of 16 MiB at once: ${kind}`;
      rows.push({ operation, runs: 1, peakKiB: host.peakKiB() });
      notes.push(
        `${operation}: ${((host.residentKiB() - before) / 1024).toFixed(1)} MiB still held once answered; ` +
          `a health check asked meanwhile took ${health.toFixed(0)} ms.`,
      );
    } finally {
      await host.kill();
      database.close();
    }
  }
}

// What the host holds for one request or one project, and gives back: load_chapter calls with a new
// project id each (the host keeps a queue per project while the project has calls to run), one
// request line of millions of small values, and a health check asked while the body of a long
// index_document is made (the stand-in database answers every request at once). Rows show the
// peaks; below the table, what the host still holds afterwards and how long the health check took.
async function heldGroup(context) {
  const mebibyte = 1024 * 1024;
  const projects = smoke ? 2_000 : 200_000;
  const lineBytes = (smoke ? 1 : 16) * mebibyte;
  const contentBytes = (smoke ? 1 : 48) * mebibyte;
  // A request is let go of after its answer is written: what it held is counted a moment later.
  const settled = () => new Promise((resolveWait) => setTimeout(resolveWait, 1000));

  const lanes = startHost(join(context.home, 'held-lanes'));
  try {
    await lanes.call('list_projects');
    const before = lanes.residentKiB();
    const calls = [];
    for (let i = 0; i < projects; i += 1) {
      calls.push(lanes.call('load_chapter', { projectId: `lane-${i}`, chapterId: 'c' }).catch(() => {}));
    }
    await Promise.all(calls);
    await settled();
    const operation = `load_chapter of ${projects.toLocaleString('en')} new project ids`;
    rows.push({ operation, runs: 1, peakKiB: lanes.peakKiB() });
    notes.push(`${operation}: ${((lanes.residentKiB() - before) / 1024).toFixed(1)} MiB still held once answered.`);
  } finally {
    await lanes.stop();
  }

  const line = startHost(join(context.home, 'held-line'));
  try {
    await line.call('list_projects');
    const before = line.residentKiB();
    // [{},{},...]: three bytes a value, each a block of its own once parsed.
    const values = Math.floor(lineBytes / 3);
    await line.call('list_projects', { pad: JSON.parse(`[${'{},'.repeat(values - 1)}{}]`) });
    await settled();
    const operation = `a request line of ${lineBytes / mebibyte} MiB (${values.toLocaleString('en')} empty objects)`;
    rows.push({ operation, runs: 1, peakKiB: line.peakKiB() });
    notes.push(`${operation}: ${((line.residentKiB() - before) / 1024).toFixed(1)} MiB still held once answered.`);
  } finally {
    await line.stop();
  }

  // The index_document's body is made once the collection it goes to is known: the health check is
  // asked a moment after the stand-in has answered that.
  let collectionAnswered = () => {};
  const database = createHttpServer((request, response) => {
    request.resume();
    request.on('end', () => {
      const collection = request.url.endsWith('/collections');
      const reply = collection ? '{"id":"7b1c"}' : '{}';
      if (collection) response.once('finish', () => collectionAnswered());
      response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(reply) });
      response.end(reply);
    });
  });
  await new Promise((listening) => database.listen(0, '127.0.0.1', listening));
  const health = startHost(join(context.home, 'held-health'), {
    PENMAR_CHROMA_URL: `http://127.0.0.1:${database.address().port}`,
  });
  try {
    await health.call('check_chroma_health');
    const word = 'harbour ';
    const content = word.repeat(Math.floor(contentBytes / word.length));
    const started = performance.now();
    const collectionKnown = new Promise((resolveKnown) => {
      collectionAnswered = resolveKnown;
    });
    const indexed = health.call('index_document', { payload: { document_id: 'p::c', content, chapter: 1 } });
    await collectionKnown;
    await new Promise((resolveWait) => setTimeout(resolveWait, 100));
    const asked = performance.now();
    await health.call('check_chroma_health');
    const healthMs = performance.now() - asked;
    await indexed;
    const indexMs = performance.now() - started;
    const operation = `health check behind an index_document of ${contentBytes / mebibyte} MiB`;
    rows.push({ operation, runs: 1, median: healthMs, min: healthMs, max: healthMs, peakKiB: health.peakKiB() });
    notes.push(`${operation}: the health check took ${healthMs.toFixed(0)} ms; the index_document ${indexMs.toFixed(0)} ms.`);
  } finally {
    await health.stop();
    database.close();
  }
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

function pandocAvailable() {
  const result = spawnSync('pandoc', ['--version'], { encoding: 'utf8' });
  return result.status === 0 ? result.stdout.split('\n')[0] : null;
}

async function exportGroup(context) {
  const { host, projectId, meta, projectsRoot, home } = context;
  const opts = (format) => ({ project_id: projectId, chapter_ids: [], title: meta.title, format, author: 'A. Writer' });
  const pandoc = pandocAvailable();
  let source = null;
  if (pandoc) {
    // pandoc reads the manuscript's own text, written out once as Markdown.
    const chapters = [];
    for (const chapter of meta.chapters) {
      const document = await readFile(join(projectsRoot, projectId, 'chapters', `${chapter.id}.lexical`), 'utf8');
      chapters.push({ title: chapter.title, document });
    }
    source = join(home, 'manuscript.md');
    await writeFile(source, markdownOf(meta.title, chapters));
  } else {
    console.log('pandoc is not installed: the export rows have no peer');
  }
  for (const format of ['epub', 'docx', 'pdf']) {
    const peer =
      pandoc && format !== 'pdf'
        ? () => timeProgram('pandoc', 'pandoc', ['-f', 'markdown', '-o', join(home, `pandoc.${format}`), source], size.peerRuns)
        : undefined;
    await measure(context, `export_project ${format} (${context.words.toLocaleString('en')} words)`, size.fewRuns, () =>
      host.call('export_project', { opts: opts(format) }),
    peer);
  }
}

async function replaceGroup(context) {
  const { host, projectId } = context;
  // Zürich and Zürych take turns, so that every run finds and changes the same names.
  const words = context.words.toLocaleString('en');
  await measure(context, `preview_global_replace, ignoring case (${words} words)`, size.fewRuns, () =>
    host.call('preview_global_replace', { projectId, find: 'ZÜRICH', caseSensitive: false }),
  );
  const count = (await host.call('preview_global_replace', { projectId, find: 'ZÜRICH', caseSensitive: false })).reduce(
    (sum, item) => sum + item.match_count,
    0,
  );
  // The replace beside the preview of the same find, taking turns in the same run, so the ratio
  // shows what writing the changed chapters costs over finding the names.
  let spelling = 0;
  const finds = ['ZÜRICH', 'ZÜRYCH'];
  const replacements = ['Zürych', 'Zürich'];
  await measurePair(
    context,
    `global_replace, ignoring case (${count} names in ${words} words)`,
    size.fewRuns,
    async () => {
      await host.call('global_replace', {
        projectId,
        find: finds[spelling],
        replace: replacements[spelling],
        caseSensitive: false,
      });
      spelling = 1 - spelling;
    },
    'preview, same find',
    () => host.call('preview_global_replace', { projectId, find: finds[spelling], caseSensitive: false }),
  );
}

const groups = {
  store: storeGroup,
  world: worldGroup,
  bible: bibleGroup,
  waiting: async (context) => {
    await waitingGroup(context);
    await longAnswersGroup(context);
  },
  export: exportGroup,
  replace: replaceGroup,
  held: heldGroup,
};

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
  printColumns(header, lines);
  console.log('\nratio: the host\'s median over the peer\'s (below 1 means the host is faster).');
  for (const note of notes) console.log(note);
}

// --- Run -------------------------------------------------------------------------------------------

const unknown = groupsAsked.filter((name) => !(name in groups));
if (unknown.length > 0) {
  console.error(`unknown group(s): ${unknown.join(', ')}; the groups are: ${Object.keys(groups).join(', ')}`);
  process.exit(2);
}

const home = await mkdtemp(join(tmpdir(), 'penmar-bench-'));
const wanted = (name) => groupsAsked.length === 0 || groupsAsked.includes(name);
let chroma = null;
let host = null;
try {
  const chromaUrl = wanted('bible')
    ? (process.env.PENMAR_CHROMA_URL ?? (chroma = await startChroma(join(home, 'chroma'))).url)
    : undefined;
  host = startHost(home, chromaUrl ? { PENMAR_CHROMA_URL: chromaUrl } : {});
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
  if (chromaUrl) console.log(`chroma: ${chromaUrl}`);
  console.log(`manuscript: ${meta.chapters.length} chapters, ${words.toLocaleString('en')} words; ${cpus().length} CPUs\n`);

  const context = { host, home, projectId: created.id, meta, words, projectsRoot, chromaUrl };
  for (const [name, group] of Object.entries(groups)) {
    if (wanted(name)) await group(context);
  }
  printTable();
} finally {
  await host?.stop();
  chroma?.child.kill();
  await rm(home, { recursive: true, force: true });
}
