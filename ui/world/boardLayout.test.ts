import { describe, expect, it } from 'vitest';

import {
  boardConnections,
  hoverCardPlace,
  layerSize,
  legendEntries,
  overflowLabel,
  relationshipCurve,
  relationshipsOnView,
  stepZoom,
  wheelZoom,
} from './boardLayout';
import type { WbEntity, WbRelationship } from './worldTypes';

const entity = (id: string, x: number, y: number, entity_type = 'character'): WbEntity => ({
  id,
  entity_type,
  name: id,
  description: '',
  x,
  y,
});
const rel = (id: string, source: string, target: string): WbRelationship => ({ id, source, target, label: id });
const ids = (relationships: readonly WbRelationship[]) => relationships.map((relationship) => relationship.id);

describe('boardConnections', () => {
  it('draws the two nearest connections of each card and lists the rest under both ends', () => {
    // Centre c has three connections, each to a card that has two nearer
    // connections of its own; c draws its two nearest (to a and b), and the
    // third (to d) is drawn by neither end.
    const onView = [
      entity('c', 0, 0),
      entity('a', 100, 0),
      entity('b', 0, 200),
      entity('d', 300, 0),
      entity('d1', 310, 0),
      entity('d2', 300, 10),
    ];
    const relationships = [rel('c-d', 'c', 'd'), rel('c-a', 'c', 'a'), rel('b-c', 'b', 'c'), rel('d-d1', 'd', 'd1'), rel('d2-d', 'd2', 'd')];
    const { drawn, overflow } = boardConnections(onView, relationships);

    expect(ids(drawn)).toEqual(['c-a', 'b-c', 'd-d1', 'd2-d']);
    expect([...overflow].map(([id, rest]) => [id, ids(rest)])).toEqual([
      ['c', ['c-d']],
      ['d', ['c-d']],
    ]);
  });

  it('keeps list order among connections of equal length', () => {
    const onView = [entity('c', 0, 0), entity('n', 0, 100), entity('e', 100, 0), entity('s', 0, -100)];
    const { drawn, overflow } = boardConnections(onView, [rel('1', 'c', 'n'), rel('2', 'c', 'e'), rel('3', 's', 'c')]);
    // s has only one connection and draws it, so all three are drawn.
    expect(ids(drawn)).toEqual(['1', '2', '3']);
    expect(overflow.size).toBe(0);
  });

  it('shows only relationships whose two ends are on view', () => {
    const onView = [entity('a', 0, 0), entity('b', 10, 0)];
    expect(ids(relationshipsOnView([rel('ab', 'a', 'b'), rel('ax', 'a', 'x'), rel('xb', 'x', 'b')], onView))).toEqual(['ab']);
  });
});

describe('layerSize', () => {
  it.each<[string, WbEntity[], { width: number; height: number }]>([
    ['no cards: the least size', [], { width: 2000, height: 1400 }],
    ['a card at x 2500 widens the layer to 2800', [entity('a', 2500, 10)], { width: 2800, height: 1400 }],
    ['a card at y 1300 makes it 1530 high', [entity('a', 0, 1300)], { width: 2000, height: 1530 }],
  ])('%s', (_, onView, size) => {
    expect(layerSize(onView)).toEqual(size);
  });
});

describe('relationshipCurve', () => {
  it('bends between the card centres, 58 pixels short of each', () => {
    const curve = relationshipCurve(entity('a', 0, 0), entity('b', 400, 0));
    expect(curve.start).toEqual({ x: 158, y: 65 });
    expect(curve.end).toEqual({ x: 442, y: 65 });
    expect(curve.control).toEqual({ x: 300, y: 65 + 0.08 * 400 });
    expect(curve.middle).toEqual({ x: 300, y: 65 + 0.04 * 400 });
    expect(curve.path).toBe('M 158 65 Q 300 97 442 65');
  });

  it('takes a distance of 0 as 1, so cards on the same place give no NaN', () => {
    const curve = relationshipCurve(entity('a', 5, 5), entity('b', 5, 5));
    expect(curve.path).not.toContain('NaN');
  });
});

describe('zoom', () => {
  it.each<[string, number, number, number]>([
    ['the + button from 1', 1, 0.15, 1.15],
    ['the + button at 1.9 stops at 2, not 2.05', 1.9, 0.15, 2],
    ['the − button at 0.4 stops at 0.3', 0.4, -0.15, 0.3],
    ['many small steps do not drift', 1.15, 0.15, 1.3],
  ])('%s', (_, zoom, step, expected) => {
    expect(stepZoom(zoom, step)).toBe(expected);
  });

  it.each<[string, number, number, number]>([
    ['a wheel turned down zooms out', 1, 120, 0.92],
    ['a wheel turned up zooms in', 1, -120, 1.08],
    ['a sideways movement (no vertical delta) zooms in', 1, 0, 1.08],
    ['at 2 one more step in stays 2', 2, -1, 2],
    ['at 0.3 one more step out stays 0.3', 0.3, 1, 0.3],
  ])('%s', (_, zoom, deltaY, expected) => {
    expect(wheelZoom(zoom, deltaY)).toBe(expected);
  });
});

describe('overflowLabel', () => {
  it.each<[number, string]>([
    [1, '↔ 1 more connection'],
    [2, '↔ 2 more connections'],
  ])('%i', (count, label) => {
    expect(overflowLabel(count)).toBe(label);
  });
});

describe('hoverCardPlace', () => {
  const screen = { width: 1400, height: 900 };
  it.each<[string, { left: number; right: number; top: number }, { x: number; y: number }]>([
    ['right of a card that leaves room', { left: 100, right: 300, top: 200 }, { x: 314, y: 200 }],
    ['left of a card near the right edge', { left: 1000, right: 1200, top: 200 }, { x: 726, y: 200 }],
    ['exactly at the edge counts as no room', { left: 926, right: 1126, top: 200 }, { x: 652, y: 200 }],
    ['no higher than 8', { left: 100, right: 300, top: -50 }, { x: 314, y: 8 }],
    ['no lower than the window height minus 320', { left: 100, right: 300, top: 800 }, { x: 314, y: 580 }],
  ])('%s', (_, card, place) => {
    expect(hoverCardPlace(card, screen)).toEqual(place);
  });
});

describe('legendEntries', () => {
  it('lists the five known types on view in their order, other types left out', () => {
    const onView = [
      entity('a', 0, 0, 'lore'),
      entity('b', 0, 0, 'character'),
      entity('c', 0, 0, 'lore'),
      entity('d', 0, 0, 'vehicle'),
      entity('e', 0, 0, 'Character'),
    ];
    expect(legendEntries(onView)).toEqual([
      { type: 'character', label: 'Characters', count: 1 },
      { type: 'lore', label: 'Lores', count: 2 },
    ]);
    expect(legendEntries([entity('d', 0, 0, 'vehicle')])).toEqual([]);
  });
});
