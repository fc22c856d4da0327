import { describe, expect, it } from 'vitest';

import { counted, noun } from './wording';

describe('counted', () => {
  it.each([
    [0, 'chapter', undefined, '0 chapters'],
    [1, 'chapter', undefined, '1 chapter'],
    [2, 'chapter', undefined, '2 chapters'],
    [1, 'match', 'matches', '1 match'],
    [5, 'match', 'matches', '5 matches'],
    [0, 'occurrence', undefined, '0 occurrences'],
  ])('%i %s', (count, singular, plural, expected) => {
    expect(counted(count, singular, plural)).toBe(expected);
  });

  it('names the noun alone for sentences that show the number apart', () => {
    expect([noun(1, 'phrase'), noun(3, 'phrase')]).toEqual(['phrase', 'phrases']);
  });
});
