// An answer that breaks off, in the real window: the service's connection drops in the middle of a
// streamed answer, before its "[DONE]" line and before the body's last chunk. The engine hands such
// a body over as if it had ended, yet every streamed caller must take its failure path: the inline
// assistant and a ghost-written scene put the chapter back as it was, the co-author chat shows the
// failure under what arrived, and the path expansion reports it while the outline keeps what
// arrived.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { plainAnswer, sseLine, streamAnswer } from '../doubles/ai-proxy.mjs';
import { editorSelector, openChapter, paragraphsAre, quickAction, waitForWritten } from './chapterEditor.mjs';

const timeout = 90000;

const opening = 'The waves broke.';
const closing = 'She ran home.';
const firstPiece = 'Mara watched ';

// The answer's first piece, then nothing until `held` settles, then a second piece and the break.
const brokenAnswer = (held) => streamAnswer([`${sseLine(firstPiece)}\n`, { wait: held }, `${sseLine('the grey ')}\n`], { end: 'cut' });

// The run has ended once the stop button has gone and the editor takes input again.
const runEnded = `return !document.querySelector('[data-testid="stop-writing"]')
  && document.querySelector('${editorSelector}').isContentEditable`;

const lastBubble = `[...document.querySelectorAll('[data-testid="chat-assistant"]')].at(-1)`;

// What the page writes to its console as an error, kept where a test can read it.
const recordConsoleErrors = `
  window.consoleErrors = [];
  const write = console.error.bind(console);
  console.error = (...parts) => {
    window.consoleErrors.push(parts.map(String).join(' '));
    write(...parts);
  };`;

for (const { name, answers = (held) => [brokenAnswer(held)], start, arrived, ended, check } of [
  {
    name: 'a quick action puts the selected paragraph back',
    start: async (studio) => {
      await studio.click(`${editorSelector} p:nth-of-type(1)`);
      await studio.pressKeys(['Home'], ['Shift', 'End']);
      await quickAction(studio, 'Improve');
    },
    arrived: [paragraphsAre([firstPiece, closing]), 'the first piece in place of the paragraph'],
    ended: [runEnded, 'the run to end'],
    check: (studio) => waitForWritten(studio, [opening, closing], 'the chapter as it was before the run'),
  },
  {
    name: 'a ghost-written scene is taken out of the chapter',
    start: async (studio) => {
      await studio.click('#tut-chat');
      await studio.clickButton('✦ Ghost Write');
      await studio.type('textarea[placeholder^="Elena confronts Marcus"]', 'Mara dives at dawn');
      await studio.clickButton('✦ Write Scene');
    },
    arrived: [paragraphsAre([opening, closing, '* * *', firstPiece]), 'the first piece after a separator'],
    ended: [runEnded, 'the run to end'],
    check: (studio) => waitForWritten(studio, [opening, closing], 'the chapter as it was before the run'),
  },
  {
    name: 'the co-author chat shows the failure under what arrived',
    start: async (studio) => {
      await studio.click('#tut-chat');
      await studio.type('textarea[placeholder="Ask your co-author… (Enter to send)"]', 'Does Mara survive?');
      await studio.pressKeys(['Enter']);
    },
    arrived: [`return ${lastBubble}?.textContent === ${JSON.stringify(firstPiece)}`, 'the first piece of the answer'],
    ended: [`return !${lastBubble}.className.includes('animate-pulse')`, 'the answer to end'],
    check: async (studio) => {
      const bubbles = await studio.run(`return [...document.querySelectorAll('[data-testid="chat-assistant"]')].map((bubble) => bubble.textContent)`);
      assert.equal(bubbles.length, 2, `an answer and a failure: ${JSON.stringify(bubbles)}`);
      assert.equal(bubbles[0], 'Mara watched the grey ');
      assert.equal(bubbles[1], '⚠ The answer from the AI service broke off before its end');
    },
  },
  {
    name: 'the path expansion reports the failure and keeps what arrived',
    answers: (held) => [
      plainAnswer(JSON.stringify({ paths: [{ title: 'The Drowned Letter', preview: 'It changes everything.' }] })),
      brokenAnswer(held),
    ],
    start: async (studio) => {
      await studio.run(recordConsoleErrors);
      await studio.click('#tut-brainstorm');
      await studio.type('textarea[placeholder^="Describe your situation…"]', 'She found the letter.');
      await studio.clickButton('Generate 3 Paths');
      await studio.waitFor(`return document.querySelector('[data-testid="brainstorm-path"]')`, 'the paths');
      await studio.click('[data-testid="brainstorm-path"]');
    },
    arrived: [
      `return document.querySelector('[data-testid="brainstorm-outline"]')?.textContent.includes(${JSON.stringify(firstPiece)})`,
      'the first piece of the outline',
    ],
    ended: [`return !document.querySelector('[data-testid="brainstorm-outline"] .animate-pulse')`, 'the expansion to end'],
    check: async (studio) => {
      assert.equal(
        await studio.run(`return document.querySelector('[data-testid="brainstorm-outline"] p:last-child').textContent`),
        'Mara watched the grey ',
      );
      const errors = await studio.run('return window.consoleErrors');
      assert.ok(errors.some((error) => error.startsWith('[Brainstorm expand] ')), `the failure in the console: ${JSON.stringify(errors)}`);
    },
  },
]) {
  test(`in the window, when the answer breaks off, ${name}`, { timeout }, async (t) => {
    const { ai, studio } = await openChapter(t, opening, closing);
    let release;
    const held = new Promise((done) => (release = done));

    ai.enqueue('chat', ...answers(held));
    await start(studio);
    await studio.waitFor(...arrived);
    release();
    await studio.waitFor(...ended, 30000);
    await check(studio);
    assert.deepEqual(ai.rejections, []);
    assert.deepEqual(ai.problems, []);
  });
}
