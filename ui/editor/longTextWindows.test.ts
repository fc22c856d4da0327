import { describe, expect, it } from 'vitest';

import { bibleExcerpt, excerptWordsEachSide } from '../world/bibleExcerpt';
import { truncateWords, whiteSpaceRun } from './chapterText';
import { autocompleteContext } from './plugins/GhostSuggestion';

// The work after a pause splits only the part of a long chapter it uses. What
// it gives must be what splitting the whole text gave, whatever the chapter's
// white space and length; these are the whole-text versions.
const whole = {
  truncateWords(text: string, n: number): string {
    const pieces = text.split(whiteSpaceRun);
    return pieces.length <= n ? text : `${pieces.slice(0, n).join(' ')}…`;
  },
  bibleExcerpt(text: string, anchor: string | null): string {
    if (anchor === null) return text;
    const words = text.split(whiteSpaceRun).filter((piece) => piece !== '');
    const position = anchor.split(whiteSpaceRun).length;
    return words.slice(Math.max(0, position - excerptWordsEachSide), Math.min(words.length, position + excerptWordsEachSide)).join(' ');
  },
  autocompleteContext(text: string): string | null {
    const pieces = text.split(/\s+/);
    return pieces.length < 10 ? null : pieces.slice(-300).join(' ');
  },
};

const gaps = [' ', ' ', '  ', '\n\n', ' ', '\t', '\u00a0', ' ', '\u3000', ' \n '];
const stems = ['Mara', 'café', '東京', 'the', 'x'];

// `count` words of `wordLength` letters or so, between runs of varied white
// space, with white space at either end or not. The seed shifts the pattern.
function prose(seed: number, count: number, wordLength: number, ends: [boolean, boolean]): string {
  const gap = (index: number) => gaps[(index * 7 + seed) % gaps.length];
  let text = ends[0] ? gap(count) : '';
  for (let index = 0; index < count; index += 1) {
    if (index > 0) text += gap(index);
    text += stems[(index * 3 + seed) % stems.length].padEnd(wordLength - (index % 3), 'x');
  }
  return ends[1] ? text + gap(count + 1) : text;
}

const texts: Array<[string, string]> = [
  ['empty', ''],
  ['white space only', ' \n\n\t '],
  ['one word of 20,000 letters', 'x'.repeat(20_000)],
  ['nine words', prose(1, 9, 5, [false, false])],
  ['300 words ending in white space', prose(2, 300, 5, [false, true])],
  ['301 words', prose(3, 301, 5, [true, false])],
  ['25,000 short words, white space at both ends', prose(4, 25_000, 4, [true, true])],
  ['12,400 words of 40 letters', prose(5, 12_400, 40, [false, false])],
  ['2,000 words of 300 letters', prose(6, 2_000, 300, [true, false])],
  // The first look at the end cuts the long word: 300 pieces, the first of them cut short.
  ['a long word, then 299 short ones', `${'y'.repeat(5_000)} ${Array(299).fill('abcd').join(' ')}`],
];

describe.each(texts)('in a text of %s', (_, text) => {
  it('the last pieces for a suggestion are those of the whole text', () => {
    expect(autocompleteContext(text)).toBe(whole.autocompleteContext(text));
  });

  it.each([0, 1, 9, 300, 2_000])('the first %i words are those of the whole text', (n) => {
    expect(truncateWords(text, n)).toBe(whole.truncateWords(text, n));
  });

  it.each([null, '', ' ', 'Mara', prose(7, 80, 5, [true, true]), prose(8, 3_000, 5, [false, false])])(
    'the excerpt around a caret is that of the whole text (caret node %#)',
    (anchor) => {
      expect(bibleExcerpt(text, anchor)).toBe(whole.bibleExcerpt(text, anchor));
    },
  );
});
