// Times the Story Bible commands through the real dispatcher in build/penmar-host against a real
// Chroma server, beside the same requests sent by the chromadb JS client, and prints the medians
// and the ratio of ours to the client's. Figures only; nothing is asserted.
//
//   npm run bench:story-bible    (after scripts/build)
//
// Uses the server at PENMAR_CHROMA_URL when set, else starts one on a free loopback port in a
// temporary folder and stops it at the end.

import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdtemp, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { ChromaClient } from 'chromadb';

const repoRoot = fileURLToPath(new URL('../', import.meta.url));
const hostPath = resolve(process.env.PENMAR_HOST ?? join(repoRoot, 'build/penmar-host'));
const runs = Number(process.env.PENMAR_BENCH_RUNS ?? 25);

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
    await new Promise((r) => setTimeout(r, 500));
  }
  child.kill();
  throw new Error('Chroma did not start');
}

function startHost(chromaUrl, home) {
  const child = spawn(hostPath, [], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, '.local/share'), PENMAR_CHROMA_URL: chromaUrl },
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

// Runs the two actions alternately, so that whatever the server does in the background (it keeps
// indexing after large upserts) falls on both alike, and answers the median of each.
async function medians(runCount, ours, theirs) {
  await ours(); // warm up once
  await theirs();
  const samples = [[], []];
  const timed = async (action, into) => {
    const start = process.hrtime.bigint();
    await action();
    into.push(Number(process.hrtime.bigint() - start) / 1e6);
  };
  for (let i = 0; i < runCount; i += 1) {
    if (i % 2 === 0) {
      await timed(ours, samples[0]);
      await timed(theirs, samples[1]);
    } else {
      await timed(theirs, samples[1]);
      await timed(ours, samples[0]);
    }
  }
  return samples.map((list) => list.sort((a, b) => a - b)[Math.floor(list.length / 2)]);
}

// The same windows as index_document: 150 words, each starting 130 after the one before.
function windows(text) {
  const words = text.split(/\s+/u).filter(Boolean);
  const out = [];
  for (let start = 0; start < words.length; start += 130) {
    out.push(words.slice(start, start + 150).join(' '));
    if (start + 150 >= words.length) break;
  }
  return out;
}

function chapterText(wordCount) {
  const vocabulary = 'the harbor light fell across Mara and her crew as the Heron turned toward home again'.split(' ');
  const words = [];
  for (let i = 0; i < wordCount; i += 1) words.push(vocabulary[(i * 7) % vocabulary.length]);
  return words.join(' ');
}

const work = await mkdtemp(join(tmpdir(), 'penmar-bench-bible-'));
let chroma = null;
let host = null;
try {
  const chromaUrl = process.env.PENMAR_CHROMA_URL ?? (chroma = await startChroma(join(work, 'chroma'))).url;
  host = startHost(chromaUrl, join(work, 'home'));
  const { hostname, port } = new URL(chromaUrl);
  const client = new ChromaClient({ host: hostname, port: Number(port), ssl: false });

  const content = chapterText(10_000);
  const chunks = windows(content);
  const zeros = () => new Array(384).fill(0);
  console.log(`penmar-host: ${hostPath}`);
  console.log(`chroma: ${chromaUrl}; chapter of 10,000 words in ${chunks.length} windows; ${runs} runs each\n`);

  const documentId = `${randomUUID()}::chapter`;
  // The client warns on every call that the collection has no embedding function; our vectors are given.
  const warn = console.warn;
  console.warn = (...args) => (String(args[0]).startsWith('No embedding function') ? undefined : warn(...args));
  const [ourIndex, clientIndex] = await medians(
    runs,
    () => host.call('index_document', { payload: { document_id: documentId, content, chapter: 1 } }),
    async () => {
      // The same two requests: get-or-create, then one upsert of every window.
      const collection = await client.getOrCreateCollection({ name: 'story_bible', embeddingFunction: null });
      await collection.upsert({
        ids: chunks.map(() => randomUUID()),
        documents: chunks,
        embeddings: chunks.map(zeros),
        metadatas: chunks.map((_, i) => ({ chapter: 1, chunk_index: i, document_id: documentId })),
      });
    },
  );
  const [ourQuery, clientQuery] = await medians(
    runs,
    () => host.call('query_bible', { payload: { cursor_context: 'Mara at the harbor', n_results: 5 } }),
    async () => {
      const collection = await client.getOrCreateCollection({ name: 'story_bible', embeddingFunction: null });
      await collection.query({ queryEmbeddings: [zeros()], nResults: 5, include: ['documents', 'distances'] });
    },
  );
  console.warn = warn;

  const row = (label, ours, theirs) =>
    console.log(
      `${label.padEnd(34)} ours ${ours.toFixed(2).padStart(8)} ms   client ${theirs.toFixed(2).padStart(8)} ms   ratio ${(ours / theirs).toFixed(2)}`,
    );
  row('index_document (10,000 words)', ourIndex, clientIndex);
  row('query_bible (5 passages)', ourQuery, clientQuery);
} finally {
  await host?.stop();
  chroma?.child.kill();
  await rm(work, { recursive: true, force: true });
}
