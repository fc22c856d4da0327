// Writes a realistic manuscript into a project folder, for the benchmarks of the store, export and
// global replace: chapters in the editor's document form (the key order autosave writes) with bold
// and italic runs, entity nodes, line breaks, empty paragraphs and non-ASCII text, and a meta.json
// in the store's pretty form listing them.
//
//   import { writeManuscript, chapterDocument } from './manuscript.mjs';
//   const meta = await writeManuscript('/path/to/projects/<id>', { id: '<id>' });
//
// The same seed gives the same bytes, so figures from different runs compare.

import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

const vocabulary = (
  'the of and a to in he she was that it his her with as had for on at by but not from they ' +
  'river night door stone letter window silence harbour lantern winter road smoke bread voice ' +
  'café naïve façade über Größe señora mañana déjà vu fjord Ærø Łódź Zürich ' +
  'remembered whispered carried followed waited listened answered wondered turned opened ' +
  'slowly quietly again never always almost perhaps suddenly — «words» “quoted” 日本 東京 Ελλάδα'
).split(' ');

const cast = [
  ['Mara', 'character', 'A smuggler from the north coast'],
  ['Teodor', 'character', 'Keeper of the lighthouse'],
  ['Ilse Brandt', 'character'],
  ['Kestrel Bay', 'location', 'A harbour town under the cliffs'],
  ['the Guild', 'organization', 'Merchants who own the river'],
  ['Żelazna Street', 'location'],
];

// A small deterministic generator (mulberry32).
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const textNode = (text, format = 0) => ({ detail: 0, format, mode: 'normal', style: '', text, type: 'text', version: 1 });

function paragraphNode(children) {
  const first = children.find((child) => child.type === 'text');
  return {
    children,
    direction: children.length > 0 ? 'ltr' : null,
    format: '',
    indent: 0,
    type: 'paragraph',
    version: 1,
    textFormat: first ? first.format : 0,
    textStyle: '',
  };
}

// One chapter document of exactly `words` words (entity names count by their words), as the
// compact JSON text the editor sends. `cast` lists the names ([name, entity type, description]);
// with `marked` false the same names stand in the text as plain text nodes, so the two documents
// read as the same text. With `namesPerParagraph` every paragraph holds that many names, spread
// evenly through it, and no others.
export function chapterDocument(words, seed = 1, { cast: names = cast, marked = true, namesPerParagraph } = {}) {
  const next = random(seed);
  const pick = (list) => list[Math.floor(next() * list.length)];
  const paragraphs = [];
  let left = words;
  while (left > 0) {
    const size = Math.min(left, 40 + Math.floor(next() * 80));
    left -= size;
    const children = [];
    let run = [];
    const flush = (format = 0) => {
      if (run.length > 0) children.push(textNode(`${run.join(' ')} `, format));
      run = [];
    };
    // The word counts after which a name stands, when the paragraph has a fixed number of names.
    const namesAt = namesPerParagraph
      ? Array.from({ length: namesPerParagraph }, (_, index) => Math.floor(((index + 0.5) * size) / namesPerParagraph))
      : [];
    for (let placed = 0; placed < size; ) {
      const nameDue = namesAt.length > 0 && placed >= namesAt[0];
      const roll = nameDue ? 0 : namesPerParagraph ? 0.03 + 0.97 * next() : next();
      if (roll < 0.03) {
        // A name the world extraction found, highlighted as an entity node.
        const [name, entityType, description] = pick(names);
        const nameWords = name.split(' ').length;
        if (placed + nameWords > size) continue;
        flush();
        const node = { type: 'entity', version: 1, text: name, entityType };
        if (description) node.description = description;
        children.push(marked ? node : textNode(name), textNode(' '));
        placed += nameWords;
        if (nameDue) namesAt.shift();
      } else if (roll < 0.05) {
        flush();
        const length = Math.min(size - placed, 1 + Math.floor(next() * 4));
        const words = Array.from({ length }, () => pick(vocabulary));
        children.push(textNode(`${words.join(' ')} `, next() < 0.5 ? 1 : 2));
        placed += length;
      } else if (roll < 0.06 && run.length > 0) {
        flush();
        children.push({ type: 'linebreak', version: 1 });
      } else {
        run.push(pick(vocabulary));
        placed += 1;
      }
    }
    flush();
    paragraphs.push(paragraphNode(children));
    if (next() < 0.1) paragraphs.push(paragraphNode([]));
  }
  return JSON.stringify({
    root: { children: paragraphs, direction: 'ltr', format: '', indent: 0, type: 'root', version: 1 },
  });
}

// Writes meta.json and the chapter files of one project into `folder` (created when missing) and
// answers the project record. Chapter ids are fixed texts so that runs compare.
export async function writeManuscript(
  folder,
  { id, title = 'The Lantern Keeper', chapters = 60, words = 150_000, seed = 2024, createdAt = '1700000000' },
) {
  await mkdir(join(folder, 'chapters'), { recursive: true });
  const perChapter = Math.floor(words / chapters);
  const meta = { id, title, genre: 'Literary', created_at: createdAt, updated_at: createdAt, chapters: [] };
  for (let index = 0; index < chapters; index += 1) {
    const chapterId = `00000000-0000-4000-8000-${String(index).padStart(12, '0')}`;
    const count = index === chapters - 1 ? words - perChapter * (chapters - 1) : perChapter;
    await writeFile(join(folder, 'chapters', `${chapterId}.lexical`), chapterDocument(count, seed + index));
    meta.chapters.push({
      id: chapterId,
      title: `Chapter ${index + 1}`,
      order: index,
      word_count: count,
      created_at: createdAt,
      updated_at: createdAt,
    });
  }
  // The store's pretty form: two-space indentation, no line break at the end.
  await writeFile(join(folder, 'meta.json'), JSON.stringify(meta, null, 2));
  return meta;
}
