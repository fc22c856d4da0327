import { describe, expect, it } from 'vitest';

import { defaultPreferences } from '../assistant/preferences';
import {
  countGhostWrite,
  countInlineUse,
  ghostWriteUserMessage,
  inlineUserMessage,
  quickActions,
  sceneParagraphs,
  useLabel,
  withVoice,
} from './inlineAssist';

describe('use counts', () => {
  it.each([
    ['the quick action Rewrite', quickActions[0].instruction, 'Rewrite'],
    ['each quick action under its own label', quickActions[3].instruction, 'Improve'],
    ['a typed instruction beginning like Shorten', 'Condense this to its bones, please', 'Shorten'],
    ['a typed instruction sharing only 19 characters', 'Condense this to it', 'Custom'],
    ['any other typed instruction', 'make it rain', 'Custom'],
  ])('%s', (_name, instruction, label) => {
    expect(useLabel(instruction)).toBe(label);
  });

  it('counts from the stored record, from zero for a new label, and from the defaults without one', () => {
    const stored = { ...defaultPreferences(), inline_uses: { Rewrite: 2 } };
    expect(countInlineUse(stored, quickActions[0].instruction).inline_uses).toEqual({ Rewrite: 3 });
    expect(countInlineUse(stored, 'be bolder').inline_uses).toEqual({ Rewrite: 2, Custom: 1 });
    expect(countInlineUse(null, 'be bolder').inline_uses).toEqual({ Custom: 1 });
    // The stored record is left as it was.
    expect(stored.inline_uses).toEqual({ Rewrite: 2 });
  });

  it.each([
    [true, { ghost_write_keeps: 5, ghost_write_cancels: 1 }],
    [false, { ghost_write_keeps: 4, ghost_write_cancels: 2 }],
  ])('a ghost write kept=%s', (kept, expected) => {
    const stored = { ...defaultPreferences(), ghost_write_keeps: 4, ghost_write_cancels: 1 };
    expect(countGhostWrite(stored, kept)).toMatchObject(expected);
  });
});

describe('sceneParagraphs', () => {
  it.each([
    ['blank lines part paragraphs', 'One.\n\nTwo.\n\n\nThree.', ['One.', 'Two.', 'Three.']],
    ['single line feeds stay inside a paragraph', 'One.\nStill one.', ['One.\nStill one.']],
    ['pieces are trimmed and empty ones dropped', '\n\n  One.  \n\n \n\nTwo.\n\n', ['One.', 'Two.']],
    ['nothing written', '', []],
  ])('%s', (_name, text, expected) => {
    expect(sceneParagraphs(text)).toEqual(expected);
  });
});

describe('messages', () => {
  it('an instruction for a selection carries the selected text and the passages', () => {
    expect(inlineUserMessage('Shorten it', 'She ran.', 'whole text', ['P1', 'P2'])).toBe(
      'Instruction: Shorten it\n\nText to apply it to:\n"""\nShe ran.\n"""\n\nStory Bible context:\nP1\n---\nP2',
    );
  });

  it('an instruction at the caret carries the last 1,500 characters of the chapter', () => {
    const text = `${'x'.repeat(10)}${'y'.repeat(1500)}`;
    expect(inlineUserMessage('Go on', null, text, [])).toBe(
      `Instruction: Go on\n\nDocument context (for reference only):\n"""\n${'y'.repeat(1500)}\n"""`,
    );
  });

  it.each([
    ['an empty chapter sends no manuscript context', '', [], 'Scene outline / prompt:\n"""\nA duel\n"""'],
    [
      'a chapter sends its last 2,000 characters and the excerpts',
      `${'a'.repeat(5)}${'b'.repeat(2000)}`,
      ['E1'],
      `Scene outline / prompt:\n"""\nA duel\n"""\n\nManuscript context (end of current chapter):\n"""\n${'b'.repeat(2000)}\n"""\n\nStory Bible excerpts for reference:\nE1`,
    ],
  ])('%s', (_name, text, passages, expected) => {
    expect(ghostWriteUserMessage('A duel', text, passages)).toBe(expected);
  });

  it('puts the voice block before the prompt only when there is one', () => {
    expect(withVoice('', 'PROMPT')).toBe('PROMPT');
    expect(withVoice('VOICE', 'PROMPT')).toBe('VOICE\n\nPROMPT');
  });
});
