import { describe, expect, it } from 'vitest';

import fixtureText from '../../tests/fixtures/chapter_documents.json?raw';
import { chapterDocumentToText, countWords, maxDocumentDepth, truncateWords } from './chapterText';

interface FixtureDocument {
  name: string;
  document: string;
  chapterDocumentToText: string;
}

// The same documents the native readers are tested against, so the page's
// text and the native plain text cannot drift apart.
const fixture = JSON.parse(fixtureText) as { documents: FixtureDocument[] };

describe('chapterDocumentToText on the shared chapter documents', () => {
  it.each(fixture.documents.map((entry) => [entry.name, entry] as const))('%s', (_name, entry) => {
    expect(chapterDocumentToText(entry.document)).toBe(entry.chapterDocumentToText);
  });
});

const text = (value: string, extra: object = {}) => ({ type: 'text', text: value, format: 0, ...extra });
const paragraph = (...children: object[]) => ({ type: 'paragraph', children });
const doc = (...blocks: object[]) => JSON.stringify({ root: { type: 'root', children: blocks } });

describe('chapterDocumentToText on small hand-made documents', () => {
  it.each<[string, string, string]>([
    ['an empty text', '', ''],
    ['text that is not JSON', '{"root":', ''],
    ['JSON that is not a document', '"hello"', ''],
    ['a document without a root', '{"children":[]}', ''],
    ['a root without a list of blocks', '{"root":{"children":{}}}', ''],
    ['an empty document', doc(), ''],
    ['one paragraph', doc(paragraph(text('Hello'), text(' world', { format: 1 }))), 'Hello world'],
    ['blocks separated by a blank line', doc(paragraph(text('One')), paragraph(text('Two'))), 'One\n\nTwo'],
    ['empty blocks left out', doc(paragraph(text('One')), paragraph(), paragraph(text('   ')), paragraph(text('Two'))), 'One\n\nTwo'],
    ['each block trimmed', doc(paragraph(text('  padded  '))), 'padded'],
    [
      'line breaks and tabs adding nothing',
      doc(paragraph(text('A'), { type: 'linebreak' }, { type: 'tab', text: '\t' }, text('B'))),
      'AB',
    ],
    ['an entity read as text', doc(paragraph(text('Ask '), { type: 'entity', text: 'Mara' }, text('.'))), 'Ask Mara.'],
    ['a ghost suggestion left out', doc(paragraph(text('Go'), { type: 'ghost', suggestion: ' on' })), 'Go'],
    [
      'text nested at any depth in document order',
      doc({ type: 'list', children: [{ type: 'listitem', children: [text('a'), { type: 'link', children: [text('b')] }] }, { type: 'listitem', children: [text('c')] }] }),
      'abc',
    ],
  ])('gives the text of %s', (_, input, expected) => {
    expect(chapterDocumentToText(input)).toBe(expected);
  });
});

function nested(depth: number): string {
  // A text node inside `depth` nested blocks below the root. Built as text,
  // since JSON.stringify itself would overflow the stack on the deepest one.
  const open = '{"type":"paragraph","children":['.repeat(depth);
  const close = ']}'.repeat(depth);
  return `{"root":{"type":"root","children":[${open}{"type":"text","text":"deep"}${close}]}}`;
}

describe('chapterDocumentToText on what the shared file does not hold', () => {
  it.each([
    ['undefined', undefined, ''],
    ['null', null, ''],
    ['a JSON string', '"text"', ''],
    ['a JSON array', '[{"type":"text","text":"x"}]', ''],
    ['root children that are not an array', '{"root":{"children":{"0":{"type":"text","text":"x"}}}}', ''],
    ['blocks that are not objects are skipped', '{"root":{"children":[1,"x",null,{"children":[{"type":"text","text":"kept"}]}]}}', 'kept'],
    ['an entity whose text is not a string', '{"root":{"children":[{"children":[{"type":"entity","text":5},{"type":"text","text":"a"}]}]}}', 'a'],
  ])('%s', (_name, input, expected) => {
    expect(chapterDocumentToText(input as string)).toBe(expected);
  });

  it('reads a deeply nested block up to the depth limit and gives nothing beyond it', () => {
    // The outermost block sits at level 4 and each level of blocks adds two
    // (an array and an object), the text node included.
    const deepestReadable = Math.floor((maxDocumentDepth - 4) / 2);
    expect(chapterDocumentToText(nested(deepestReadable))).toBe('deep');
    expect(chapterDocumentToText(nested(deepestReadable + 1))).toBe('');
    expect(chapterDocumentToText(nested(100_000))).toBe('');
  });
});

describe('countWords', () => {
  it.each([
    ['two words, two spaces, two line feeds, a third word', 'one  two\n\nthree', 3],
    ['the empty text', '', 0],
    ['only white space', ' \t\n ', 0],
    ['white space at both ends', '  alpha beta  ', 2],
    ['no-break and ideographic spaces separate words', 'a\u00a0b\u3000c', 3],
    ['a zero width no-break space separates words', 'a\ufeffb', 2],
    ['punctuation alone is a word', 'wait — what', 3],
  ])('%s', (_name, text, expected) => {
    expect(countWords(text)).toBe(expected);
  });
});

describe('truncateWords', () => {
  it.each([
    ['three words at n = 3 come back unchanged, white space included', 'one\ttwo  three', 3, 'one\ttwo  three'],
    ['a text shorter than n comes back unchanged', 'one two', 5, 'one two'],
    ['four words with runs of white space, at n = 2', 'one   two\n\nthree  four', 2, 'one two…'],
    ['a leading space counts as an empty first piece', ' one two', 2, ' one…'],
    ['a trailing space counts as an empty last piece', 'one two ', 2, 'one two…'],
    ['n = 0 cuts everything', 'one', 0, '…'],
    ['the empty text stays empty', '', 1, ''],
  ])('%s', (_name, text, n, expected) => {
    expect(truncateWords(text, n)).toBe(expected);
  });
});
