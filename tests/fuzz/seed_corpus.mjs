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

// fuzz_global_replace reads a flag byte, the search term and the replacement (each after a length
// byte) before the chapter file; its seeds pair the documents with searches that match in them,
// ignoring case and minding it, with letters whose lower case is longer or differs by script.
const searches = [
  [0, 'the', 'THE'],
  [1, 'Hello', ''],
  [0, 'ZÜRICH', 'Zürych'],
  [0, 'İ', 'i'],
  [0, 'STRASSE', 'straße'],
  [1, ' ', '  '],
  [0, 'Mara', 'Mara'],
];
function counted(text) {
  const bytes = Buffer.from(text, 'utf8');
  return Buffer.concat([Buffer.from([bytes.length]), bytes]);
}
function replaceSeed([flags, find, replacement], document) {
  return Buffer.concat([Buffer.from([flags]), counted(find), counted(replacement), Buffer.from(document, 'utf8')]);
}

const targets = (await readdir(here)).filter((name) => /^fuzz_.*\.cpp$/.test(name)).map((name) => name.slice(0, -4));
for (const target of targets) {
  const folder = join(out, target);
  await mkdir(folder, { recursive: true });
  const seeds =
    target === 'fuzz_global_replace'
      ? documents.map((document, index) => replaceSeed(searches[index % searches.length], document))
      : documents;
  await Promise.all(seeds.map((seed, index) => writeFile(join(folder, `fixture-${index}`), seed)));
  const regressions = join(here, 'regressions', target);
  if (existsSync(regressions)) {
    for (const name of await readdir(regressions)) await copyFile(join(regressions, name), join(folder, `regression-${name}`));
  }
}
