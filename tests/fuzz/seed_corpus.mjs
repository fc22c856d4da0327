// Writes the seed corpus of every fuzz target into <out>/<target>/: the chapter documents of the
// shared fixture, a generated manuscript chapter, documents nested past the depth limit, and the
// kept regression cases.
//
//   node tests/fuzz/seed_corpus.mjs build/fuzz/seeds

import { mkdir, readdir, readFile, writeFile, copyFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chapterDocument } from '../../bench/manuscript.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const out = process.argv[2];
if (!out) throw new Error('usage: seed_corpus.mjs <folder>');

const fixture = JSON.parse(await readFile(join(here, '../fixtures/chapter_documents.json'), 'utf8'));
const documents = fixture.documents.map((entry) => entry.document);
documents.push(chapterDocument(300, 11));
// Nesting just past the readers' depth limit, which must be refused rather than followed.
documents.push(`${'['.repeat(200)}${']'.repeat(200)}`);
let nested = '{"type":"text","text":"deep"}';
for (let depth = 0; depth < 200; depth += 1) nested = `{"type":"paragraph","children":[${nested}]}`;
documents.push(`{"root":${nested}}`);

const targets = (await readdir(here)).filter((name) => /^fuzz_.*\.cpp$/.test(name)).map((name) => name.slice(0, -4));
for (const target of targets) {
  const folder = join(out, target);
  await mkdir(folder, { recursive: true });
  await Promise.all(documents.map((document, index) => writeFile(join(folder, `fixture-${index}`), document)));
  const regressions = join(here, 'regressions', target);
  if (existsSync(regressions)) {
    for (const name of await readdir(regressions)) await copyFile(join(regressions, name), join(folder, `regression-${name}`));
  }
}
