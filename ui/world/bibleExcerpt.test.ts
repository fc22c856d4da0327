import { describe, expect, it } from 'vitest';

import { bibleExcerpt } from './bibleExcerpt';

const words = (count: number, from = 0) => Array.from({ length: count }, (_, n) => `w${n + from}`);
const chapter = words(500).join(' ');

describe('bibleExcerpt', () => {
  it.each<[string, string, string | null, string]>([
    ['no selection: the whole chapter unchanged', '  Mara   waits.\n\nRain ', null, '  Mara   waits.\n\nRain '],
    ['a caret in a node of 30 words: the first 130 words', chapter, words(30).join(' '), words(130).join(' ')],
    ['a caret in a node of 250 words: words 150 to 349', chapter, words(250).join(' '), words(200, 150).join(' ')],
    ['white space at both ends of the node adds two pieces', chapter, ` ${words(30).join(' ')} `, words(132).join(' ')],
    ['an empty node counts as one piece', chapter, '', words(101).join(' ')],
    ['a short chapter: all its words, joined by single blanks', 'Mara\n\nwaits   here', 'Mara', 'Mara waits here'],
    ['a node with more words than the chapter has around it', words(10).join(' '), words(300).join(' '), ''],
    ['an empty chapter', '', '', ''],
  ])('%s', (_, text, anchorText, expected) => {
    expect(bibleExcerpt(text, anchorText)).toBe(expected);
  });
});
