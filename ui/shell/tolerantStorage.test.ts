import { describe, expect, it } from 'vitest';

import { storedJson } from './tolerantStorage';

const packet = { id: 'a', text: 'Quotes " and \\ and \u2028, café, 東京 \ud83d', retries: 0 };

describe('storedJson', () => {
  it.each<[string, { state: unknown; version?: number }]>([
    ['a queue of packets', { state: { packets: [packet, { ...packet, id: 'b' }] }, version: 0 }],
    ['an empty queue', { state: { packets: [] }, version: 0 }],
    ['lists of plain values, nulls and holes', { state: { list: [1, 'two', null, undefined, true, [3]] }, version: 2 }],
    ['fields that are no lists, one of them undefined', { state: { flag: true, none: null, gone: undefined, nested: { a: [1] } }, version: 0 }],
    ['no version', { state: { packets: [packet] } }],
  ])('writes what JSON.stringify writes: %s', (_, value) => {
    expect(storedJson(value as never)).toBe(JSON.stringify(value));
    // A second time, from the JSON kept with each item.
    expect(storedJson(value as never)).toBe(JSON.stringify(value));
  });
});
