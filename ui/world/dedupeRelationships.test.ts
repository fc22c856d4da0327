import { describe, expect, it } from 'vitest';

import { dedupeRelationships } from './dedupeRelationships';
import type { WbRelationship } from './worldTypes';

const rel = (id: string, source: string, target: string, label: string): WbRelationship => ({ id, source, target, label });

describe('dedupeRelationships', () => {
  it.each<[string, WbRelationship[], string[]]>([
    ['an empty list', [], []],
    ['different pairs, all kept in order', [rel('1', 'a', 'b', 'x'), rel('2', 'b', 'c', 'y'), rel('3', 'a', 'c', 'z')], ['1', '2', '3']],
    [
      'the reverse direction with a longer label, which replaces the first in its place',
      [rel('1', 'a', 'b', 'rival of'), rel('2', 'c', 'd', 'q'), rel('3', 'b', 'a', 'sibling of')],
      ['3', '2'],
    ],
    ['the reverse direction with a shorter label, which is dropped', [rel('1', 'a', 'b', 'sibling of'), rel('2', 'b', 'a', 'rival of')], ['1']],
    ['an equally long label, which does not replace', [rel('1', 'a', 'b', 'abc'), rel('2', 'a', 'b', 'xyz')], ['1']],
    ['three of one pair, the longest staying', [rel('1', 'a', 'b', 'x'), rel('2', 'b', 'a', 'xxx'), rel('3', 'a', 'b', 'xx')], ['2']],
    ['ids compared as code units, not by locale', [rel('1', 'B', 'a', 'x'), rel('2', 'a', 'B', 'yy')], ['2']],
    ['a pair whose ids would collide if joined without a separator', [rel('1', 'ab', 'c', 'x'), rel('2', 'a', 'bc', 'y')], ['1', '2']],
  ])('handles %s', (_, relationships, kept) => {
    expect(dedupeRelationships(relationships).map((relationship) => relationship.id)).toEqual(kept);
  });
});
