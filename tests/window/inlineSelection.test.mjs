// The inline assistant in the real window: WebKit's own select-all and triple-click end the
// selection at the very start of the next paragraph (on an empty one rather than in text). A quick
// action must still stream its answer into the selection's place, keep the break before that next
// paragraph, and the writer types on right after it.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { streamOf } from '../doubles/ai-proxy.mjs';
import { editorSelector, openChapter, quickAction, waitForWritten } from './chapterEditor.mjs';

const timeout = 90000;

// The paragraph of the chapter editor at `index` (from 1), for actions that start at it.
const paragraphSelector = (index) => `${editorSelector} p:nth-of-type(${index})`;

const quickActionInstructions = {
  Rewrite: "Rewrite this passage to improve clarity, flow, and impact while preserving the author's voice.",
  Shorten: 'Condense this to its essential meaning without losing emotional impact.',
};

// Three clicks on the paragraph at `index`, as the writer selects a whole paragraph.
async function tripleClick(studio, index) {
  const origin = await studio.find(paragraphSelector(index));
  const click = [
    { type: 'pointerDown', button: 0 },
    { type: 'pointerUp', button: 0 },
  ];
  await studio.perform([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', origin, x: 0, y: 0 }, ...click, ...click, ...click],
    },
  ]);
}

// The selection ends at the very start of the block after it; the rewrite keeps that block.
for (const [name, select, label, after] of [
  [
    'select-all in a chapter that ends with an empty paragraph',
    async (studio) => {
      await studio.click(paragraphSelector(1));
      await studio.pressKeys(['Control', 'a']);
    },
    'Rewrite',
    ['Calm words.', ''],
  ],
  [
    'a triple-click on the last paragraph before an empty one',
    (studio) => tripleClick(studio, 2),
    'Rewrite',
    ['The lamps went out.', 'Calm words.', ''],
  ],
  [
    'a triple-click on a paragraph before another one',
    (studio) => tripleClick(studio, 1),
    'Shorten',
    ['Calm words.', 'She ran home.', ''],
  ],
]) {
  test(`in the window, a quick action over ${name} takes the answer`, { timeout }, async (t) => {
    const { ai, studio } = await openChapter(t, 'The lamps went out.', 'She ran home.', '');
    ai.enqueue('chat', streamOf(['Calm ', 'words.']));

    await select(studio);
    await quickAction(studio, label);
    await waitForWritten(studio, after, 'the answer in place of the selection');
    await studio.typeKeys(' Yes');
    await waitForWritten(
      studio,
      after.map((paragraph) => (paragraph === 'Calm words.' ? 'Calm words. Yes' : paragraph)),
      'the typing right after the answer',
    );
    const request = ai.requests.find((candidate) => candidate.task === 'chat');
    assert.ok(request.body.messages[1].content.startsWith(`Instruction: ${quickActionInstructions[label]}`));
    assert.deepEqual(ai.rejections, []);
  });
}
