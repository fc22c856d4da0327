// The inline assistant in the real window: WebKit's own select-all and triple-click over a chapter
// that ends with an empty paragraph end the selection on that paragraph rather than in text, and a
// quick action must still stream its answer into the selection's place, and the writer types on
// right after it.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { streamOf } from '../doubles/ai-proxy.mjs';
import { editorSelector, openChapter, quickAction, waitForWritten } from './chapterEditor.mjs';

const timeout = 90000;

// The paragraph of the chapter editor at `index` (from 1), for actions that start at it.
const paragraphSelector = (index) => `${editorSelector} p:nth-of-type(${index})`;

for (const [name, select, after] of [
  [
    'select-all in a chapter that ends with an empty paragraph',
    async (studio) => {
      await studio.click(paragraphSelector(1));
      await studio.pressKeys(['Control', 'a']);
    },
    ['Calm words.'],
  ],
  [
    'a triple-click on the last paragraph before an empty one',
    async (studio) => {
      const origin = await studio.find(paragraphSelector(2));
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
    },
    ['The lamps went out.', 'Calm words.'],
  ],
]) {
  test(`in the window, a quick action over ${name} takes the answer`, { timeout }, async (t) => {
    const { ai, studio } = await openChapter(t, 'The lamps went out.', 'She ran home.', '');
    ai.enqueue('chat', streamOf(['Calm ', 'words.']));

    await select(studio);
    await quickAction(studio, 'Rewrite');
    await waitForWritten(studio, after, 'the answer in place of the selection');
    await studio.typeKeys(' Yes');
    await waitForWritten(
      studio,
      after.map((paragraph) => (paragraph === 'Calm words.' ? 'Calm words. Yes' : paragraph)),
      'the typing right after the answer',
    );
    const request = ai.requests.find((candidate) => candidate.task === 'chat');
    assert.match(request.body.messages[1].content, /^Instruction: Rewrite this passage/);
    assert.deepEqual(ai.rejections, []);
  });
}
