import { describe, expect, it } from 'vitest';

import fixtures from '../../tests/fixtures/chapter_documents.json';
import { chapterDocumentToText } from './chapterText';

const text = (value: string, extra: object = {}) => ({ type: 'text', text: value, format: 0, ...extra });
const paragraph = (...children: object[]) => ({ type: 'paragraph', children });
const doc = (...blocks: object[]) => JSON.stringify({ root: { type: 'root', children: blocks } });

// The same documents the native readers are tested with, so the page and the
// native side agree on what a chapter's text is.
describe('chapterDocumentToText on the shared chapter documents', () => {
  it.each(fixtures.documents.map((fixture) => [fixture.name, fixture.document, fixture.chapterDocumentToText]))(
    '%s',
    (_, document, expected) => {
      expect(chapterDocumentToText(document)).toBe(expected);
    },
  );
});

describe('chapterDocumentToText', () => {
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

  it('reads a deeply nested document without exhausting the stack', () => {
    const depth = 100_000;
    const nested = `${'{"type":"span","children":['.repeat(depth)}${JSON.stringify(text('deep'))}${']}'.repeat(depth)}`;
    expect(chapterDocumentToText(`{"root":{"children":[${nested}]}}`)).toBe('deep');
  });
});
