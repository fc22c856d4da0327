import { describe, expect, it } from 'vitest';

import { sliceOuterBraces, stripCodeFences, unwrapFencedBlock } from './jsonCleanup';

describe('stripCodeFences', () => {
  it.each<[string, string, string]>([
    ['a json fence', '```json\n{"a":1}\n```', '{"a":1}'],
    ['a JSON fence in capitals', '```JSON\n{"a":1}\n```', '{"a":1}'],
    ['a bare fence', '```\n{"a":1}```', '{"a":1}'],
    ['only an opening fence', '```json {"a":1}', '{"a":1}'],
    ['only a closing fence', '{"a":1}\n\n```', '{"a":1}'],
    ['a fence after leading white space, which stays', ' ```json\n{"a":1}\n```', '```json\n{"a":1}'],
    ['a fence before trailing white space, which stays', '```json\n{"a":1}\n```\n', '{"a":1}\n```'],
    ['plain JSON, trimmed', '  {"a":1}\n', '{"a":1}'],
  ])('handles %s', (_, input, expected) => {
    expect(stripCodeFences(input)).toBe(expected);
  });
});

describe('unwrapFencedBlock', () => {
  it.each<[string, string, string]>([
    ['a block in the middle of prose', 'Here you go:\n```json\n{"a":1}\n```\nEnjoy!', '{"a":1}'],
    ['the first of two blocks', '```\n{"a":1}\n``` and ```\n{"b":2}\n```', '{"a":1}'],
    ['a JSON tag in capitals, which is kept as text', '```JSON\n{"a":1}\n```', 'JSON\n{"a":1}'],
    ['no block, unchanged', '  {"a":1}  ', '  {"a":1}  '],
    ['an empty block, unchanged', '``````', '``````'],
  ])('handles %s', (_, input, expected) => {
    expect(unwrapFencedBlock(input)).toBe(expected);
  });
});

describe('sliceOuterBraces', () => {
  it.each<[string, string, string]>([
    ['prose on both sides', 'Sure! {"a":{"b":1}} Hope this helps.', '{"a":{"b":1}}'],
    ['no brace, unchanged', 'no json here', 'no json here'],
    ['a closing brace only before the opening one, unchanged', '} then {', '} then {'],
    ['an opening brace only, unchanged', 'start { but no end', 'start { but no end'],
  ])('handles %s', (_, input, expected) => {
    expect(sliceOuterBraces(input)).toBe(expected);
  });
});
