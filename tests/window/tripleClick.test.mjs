// A triple-click with the mouse selects the whole paragraph, in the real window: the engine's own
// paragraph selection stops at a marked name, which is not editable text, so a quick action over a
// triple-clicked paragraph rewrote only a piece of it. Wherever the click lands, before or after the
// name, the whole paragraph is selected and goes to the AI, and the engine's own piece of it never
// reaches the editor as its selection on the way.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { plainAnswer, startDoubleForPage, streamOf } from '../doubles/ai-proxy.mjs';
import { editorSelector, quickAction, waitForWritten } from './chapterEditor.mjs';
import { openStudio, projectWithChapter, skipTour, temporaryFolders } from './studio.mjs';
import { windowPointer } from './xPointer.mjs';

const timeout = 120000;

// How long a selection stays put before the quick actions show over it (InlineAI's toolbarDelayMs).
const toolbarDelayMs = 220;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

const before = 'The tide came in.';
const named = 'At dawn Mara rowed out past the breakwater and did not look back.';
const after = 'Gulls followed her.';
const shorter = 'Mara rowed out at dawn.';

// The text a quick action sent to the AI to rewrite.
const textToRewrite = (request) => request.body.messages.at(-1).content.match(/Text to apply it to:\n"""\n([^]*?)\n"""/)?.[1];

for (const word of ['dawn', 'breakwater']) {
  test(`in the window, a triple-click on "${word}" selects the whole paragraph with its marked name, and Shorten rewrites all of it`, { timeout }, async (t) => {
    const ai = await startDoubleForPage(t);
    // The extraction at the first pause after the chapter opens finds the name.
    ai.enqueue('extract', plainAnswer(JSON.stringify({ entities: [{ type: 'character', name: 'Mara', description: 'A smuggler.' }], relationships: [] })));
    ai.enqueue('chat', streamOf([shorter]));
    const folders = await temporaryFolders(t);
    projectWithChapter(folders, before, named, after);
    const studio = await openStudio(t, folders);
    await skipTour(studio);
    await studio.waitFor(`return document.querySelector('${editorSelector} [data-testid="entity-mark"]')?.textContent === 'Mara'`, 'the name to be marked');

    // Every selection the editor takes from here on, as the text it holds.
    await studio.run(
      `window.__selectionsTaken = [];
       document.querySelector('${editorSelector}').__lexicalEditor.registerUpdateListener(({ editorState }) =>
         window.__selectionsTaken.push(editorState.read(() => editorState._selection?.getTextContent() ?? null)));`,
    );
    const pointer = await windowPointer(studio);
    const point = await studio.run(
      `const text = [...document.querySelectorAll('${editorSelector} p')[1].childNodes]
         .map((node) => node.firstChild ?? node).find((node) => node.nodeType === 3 && node.textContent.includes(${JSON.stringify(word)}));
       const range = document.createRange();
       const start = text.textContent.indexOf(${JSON.stringify(word)});
       range.setStart(text, start);
       range.setEnd(text, start + ${word.length});
       const box = range.getBoundingClientRect();
       return [box.left + box.width / 2, box.top + box.height / 2];`,
    );
    pointer.click(...point, 3);

    // The page's selection covers the paragraph from its start to its end. (Its text leaves the name
    // out: the engine does not count the name's element as selected text.)
    await studio.waitFor(
      `const texts = document.createTreeWalker(document.querySelectorAll('${editorSelector} p')[1], NodeFilter.SHOW_TEXT);
       const paragraph = document.createRange();
       paragraph.setStart(texts.nextNode(), 0);
       let last = texts.currentNode;
       while (texts.nextNode()) last = texts.currentNode;
       paragraph.setEnd(last, last.length);
       const selection = getSelection().getRangeAt(0);
       return selection.compareBoundaryPoints(Range.START_TO_START, paragraph) <= 0 && selection.compareBoundaryPoints(Range.END_TO_END, paragraph) >= 0`,
      'the whole paragraph to be selected',
    ).catch(async (error) => {
      assert.equal(await studio.run('return getSelection().toString()'), named, 'what the triple-click selected');
      throw error;
    });
    // On the way the editor had the caret, the word the second click selects and the whole
    // paragraph, never the piece of it on one side of the name that the engine selects at the third
    // press: a rewrite asked for then would take only that piece.
    const taken = await studio.run('return window.__selectionsTaken');
    assert.deepEqual(taken.filter((text) => ![null, '', word, named].includes(text)), [], `selections taken: ${JSON.stringify(taken)}`);
    // The quick actions take the selection once it has stayed put.
    await sleep(2 * toolbarDelayMs);
    await quickAction(studio, 'Shorten');
    await waitForWritten(studio, [before, shorter, after], 'the shortened paragraph');
    const request = ai.requests.find((candidate) => candidate.task === 'chat');
    assert.equal(textToRewrite(request), named);
    assert.deepEqual(ai.rejections, []);
  });
}
