// The caret after an AI run, in the real window: the editor is read-only while an answer streams,
// and the engine leaves the editor without a caret once it takes input again unless the program
// hands it back. After an inline run the writer types on at once, without a click: right after the
// answer when it was written, where the caret stood before when it was stopped (even while the
// answer stalls) or failed, or when the instruction box was closed. A writer whose focus is in
// another field when a run ends keeps typing there.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { sseDone, sseLine, statusAnswer, streamAnswer, streamOf } from '../doubles/ai-proxy.mjs';
import {
  chatBox,
  descriptionBox,
  editorSelector,
  ghostWrite,
  goToChatBox,
  instruct,
  openChapter,
  openInstructionBox,
  quickAction,
  shown,
  waitForWritten,
} from './chapterEditor.mjs';

const timeout = 90000;

const opening = 'The waves broke.';
const closing = 'She ran home.';
const pieces = ['Mara watched ', 'the grey ', 'water.'];
const answer = pieces.join('');

async function caretAtEndOfOpening(studio) {
  await studio.click(`${editorSelector} p:nth-of-type(1)`);
  await studio.pressKeys(['End']);
}

async function openingSelected(studio) {
  await studio.click(`${editorSelector} p:nth-of-type(1)`);
  await studio.pressKeys(['Home'], ['Shift', 'End']);
}

for (const { name, place, start, reply, during, written } of [
  {
    name: 'an instruction from Ctrl+K at a bare caret',
    place: caretAtEndOfOpening,
    start: (studio) => instruct(studio, 'continue'),
    written: opening + answer,
  },
  {
    name: 'an instruction from Ctrl+K over a selection',
    place: openingSelected,
    start: (studio) => instruct(studio, 'make it calmer'),
    written: answer,
  },
  {
    name: 'a quick action over a selection',
    place: openingSelected,
    start: (studio) => quickAction(studio, 'Improve'),
    written: answer,
  },
  {
    name: 'an instruction stopped with Escape while it streams',
    place: caretAtEndOfOpening,
    start: (studio) => instruct(studio, 'continue'),
    // The answer stops after its first piece until it is released.
    reply: (held) => streamAnswer([`${sseLine(pieces[0])}\n`, { wait: held }, `${sseLine(pieces[1])}\n`, `${sseDone}\n`]),
    during: async (studio, release) => {
      await studio.waitFor(
        `return document.querySelector('${editorSelector} p').textContent === ${JSON.stringify(opening + pieces[0])}`,
        'the first piece of the answer',
      );
      await studio.pressKeys(['Escape']);
      release();
    },
    written: opening,
  },
  // A service that stalls keeps the connection open and sends nothing more: the stop gives the
  // writer the keyboard back at once all the same.
  ...[
    ['Escape', (studio) => studio.pressKeys(['Escape'])],
    ['the stop button', (studio) => studio.click('[data-testid="stop-writing"]')],
  ].map(([how, stop]) => ({
    name: `an instruction stopped with ${how} while the answer stalls`,
    place: caretAtEndOfOpening,
    start: (studio) => instruct(studio, 'continue'),
    reply: (held) => streamAnswer([`${sseLine(pieces[0])}\n`, { wait: held }], { end: 'hang' }),
    during: async (studio) => {
      await studio.waitFor(
        `return document.querySelector('${editorSelector} p').textContent === ${JSON.stringify(opening + pieces[0])}`,
        'the first piece of the answer',
      );
      await stop(studio);
    },
    written: opening,
  })),
  // The instruction box had the focus; the caret goes back where it stood in the chapter.
  ...[
    ['Escape', (studio) => studio.pressKeys(['Escape'])],
    ['its close button', (studio) => studio.click('[data-testid="inline-prompt-box"] button[aria-label="Close"]')],
  ].map(([how, close]) => ({
    name: `the instruction box closed with ${how}`,
    place: caretAtEndOfOpening,
    start: async (studio) => {
      await openInstructionBox(studio);
      await close(studio);
    },
    written: opening,
  })),
  {
    name: 'an instruction the service refuses',
    place: caretAtEndOfOpening,
    start: (studio) => instruct(studio, 'continue'),
    reply: () => statusAnswer(500),
    // The chapter looks the same before and after the run; its end shows as the stop button going
    // once the service has the request (the button shows before the request is sent).
    during: async (studio, _release, ai) => {
      while (!ai.requests.some((request) => request.task === 'chat')) await new Promise((done) => setTimeout(done, 50));
      await studio.waitFor(`return !document.querySelector('[data-testid="stop-writing"]')`, 'the run to end');
    },
    written: opening,
  },
]) {
  test(`in the window, the writer types on at once after ${name}`, { timeout }, async (t) => {
    const { ai, studio } = await openChapter(t, opening, closing);
    let release;
    const held = new Promise((done) => (release = done));
    ai.enqueue('chat', reply ? reply(held) : streamOf(pieces));

    await place(studio);
    await start(studio);
    if (during) await during(studio, release, ai);
    await waitForWritten(studio, [written, closing], 'the run to end');

    await studio.typeKeys(' Yes');
    await waitForWritten(studio, [`${written} Yes`, closing], 'the typing right where the caret was handed back');
    assert.deepEqual(ai.rejections, []);
  });
}

// Where the focus is when a run ends, it stays: in the chat box the writer went to while the answer
// streamed, or in the Ghost Write panel's description box, which takes the focus when the panel
// shows again after its scene. The writer types there, and the chapter keeps what the run wrote.
for (const { name, start, firstPiece, leave, field } of [
  {
    name: 'the chat box the writer went to while an instruction from Ctrl+K streamed',
    start: async (studio) => {
      await caretAtEndOfOpening(studio);
      await instruct(studio, 'continue');
    },
    firstPiece: [opening + pieces[0], closing],
    leave: goToChatBox,
    field: chatBox,
  },
  {
    name: 'the chat box the writer went to while a ghost-written scene streamed',
    start: ghostWrite,
    firstPiece: [opening, closing, '* * *', pieces[0]],
    leave: goToChatBox,
    field: chatBox,
  },
  {
    name: 'the Ghost Write description box after its scene',
    start: ghostWrite,
    firstPiece: [opening, closing, '* * *', pieces[0]],
    field: descriptionBox,
  },
]) {
  test(`in the window, the writer types on in ${name}`, { timeout }, async (t) => {
    const { ai, studio } = await openChapter(t, opening, closing);
    let release;
    const held = new Promise((done) => (release = done));
    ai.enqueue('chat', streamAnswer([`${sseLine(pieces[0])}\n`, { wait: held }, `${sseDone}\n`]));

    await start(studio);
    await studio.waitFor(
      `return JSON.stringify([...document.querySelectorAll('${editorSelector} p')].map((p) => p.textContent)) === ${JSON.stringify(JSON.stringify(firstPiece))}`,
      'the first piece',
    );
    if (leave) await leave(studio);
    release();
    // Once the stop button has gone the run has ended.
    await studio.waitFor(`return !document.querySelector('[data-testid="stop-writing"]')`, 'the run to end');
    await waitForWritten(studio, firstPiece, 'the text the run wrote');

    await studio.typeKeys('Why?');
    await studio.waitFor(`return document.querySelector('${field}')?.value.includes('Why?')`, 'the typing in that field');
    assert.deepEqual((await shown(studio)).paragraphs, firstPiece);
    assert.deepEqual(ai.rejections, []);
  });
}
