// Undo while the names are marked anew, in the real window: the writer types three bursts into a
// long chapter at a writer's pace, and after each pause the extraction describes every name anew
// (the second time with a name more), so that the rescan marking them runs while the next burst
// is typed. Three Ctrl+Z take back the three bursts, one each, and after every Ctrl+Z and
// Ctrl+Shift+Z the names are marked as the latest result describes them.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { plainAnswer, startDoubleForPage } from '../doubles/ai-proxy.mjs';
import { editorSelector } from './chapterEditor.mjs';
import { openStudio, projectWithChapter, skipTour, temporaryFolders, waitUntil } from './studio.mjs';

const timeout = 240000;

const filler = 'the tide turned grey over the harbour wall and the gulls fell silent while the lanterns burned low';
// 150 paragraphs of about 80 words, each ending in a name: Mara, Saltgate or Kestrel.
const paragraphs = Array.from(
  { length: 150 },
  (_, index) => `${index + 1}. ${filler} ${filler} ${filler} ${filler} ${filler} ${['Mara', 'Saltgate', 'Kestrel'][index % 3]}.`,
);

// What the extraction finds after the `round`th pause: every name described anew, Kestrel from
// the second on.
function world(round) {
  const names = [
    ['character', 'Mara'],
    ['location', 'Saltgate'],
    ...(round >= 2 ? [['location', 'Kestrel']] : []),
  ];
  return names.map(([type, name]) => ({ type, name, description: `${name}, told ${round} times` }));
}
const extraction = (round) => plainAnswer(JSON.stringify({ entities: world(round), relationships: [] }));

// Each paragraph's marks as the names of `round` make them.
const marksOfRound = (round) =>
  paragraphs.map((text) =>
    world(round)
      .filter(({ name }) => text.includes(name))
      .map(({ name, description }) => `${name}: ${description}`),
  );

// The chapter's paragraphs and each one's marks ("name: description"), as the editor holds them.
const shownScript = `
  const editor = document.querySelector('${editorSelector}').__lexicalEditor;
  const marksOf = (node) => node.type === 'entity' ? [node.text + ': ' + node.description] : (node.children ?? []).flatMap(marksOf);
  const blocks = editor.getEditorState().toJSON().root.children;
  return JSON.stringify({
    texts: [...document.querySelectorAll('${editorSelector} p')].map((p) => p.textContent),
    marks: blocks.map(marksOf),
  });`;
const shown = async (studio) => JSON.parse(await studio.run(shownScript));

const burst = 'The rain fell all night and the sea rose. ';
// The paragraphs the bursts go into, one each.
const burstParagraphs = [40, 80, 120];

// What the chapter shows, in short: how many characters of each burst it holds, how many marks
// it has and how many times their descriptions say they were told.
function summary({ texts, marks }) {
  return {
    typed: burstParagraphs.map((paragraph) => texts[paragraph - 1].length - paragraphs[paragraph - 1].length),
    marks: marks.flat().length,
    told: [...new Set(marks.flat().map((mark) => mark.replace(/.*, told /, '')))],
  };
}
// Keys one every 80 ms, as a writer types.
function typePaced(studio, text) {
  const actions = [...text].flatMap((key) => [
    { type: 'keyDown', value: key },
    { type: 'keyUp', value: key },
    { type: 'pause', duration: 80 },
  ]);
  return studio.perform([{ type: 'key', id: 'keyboard', actions }]);
}

const extractions = (ai) => ai.requests.filter((request) => request.task === 'extract').length;

// Presses `keys` until the chapter shows `last` (at most 20 times), and answers what it shows after
// each press, once the page is idle again.
async function pressUntil(studio, keys, last) {
  const seen = [];
  while (seen.length < 20) {
    await studio.pressKeys(keys);
    await studio.runAsync('const done = arguments[0]; setTimeout(() => requestAnimationFrame(() => done()), 300)');
    seen.push(await shown(studio));
    if (JSON.stringify(seen.at(-1).texts) === JSON.stringify(last)) break;
  }
  return seen;
}

test('in the window, three bursts typed while the names are marked anew take three Ctrl+Z, and every undo and redo leaves the names marked', { timeout }, async (t) => {
  const ai = await startDoubleForPage(t);
  // The extraction at the first pause after the chapter opens finds two of the names.
  ai.enqueue('extract', extraction(0));
  const folders = await temporaryFolders(t);
  projectWithChapter(folders, ...paragraphs);
  const studio = await openStudio(t, folders);
  await skipTour(studio, 60000);
  const marked = async (round) => JSON.stringify((await shown(studio)).marks) === JSON.stringify(marksOfRound(round));
  await waitUntil(() => marked(0), 'the names marked after the chapter opened', 60000);

  const typed = [(await shown(studio)).texts];
  let asked = extractions(ai);
  for (const [index, paragraph] of burstParagraphs.entries()) {
    ai.enqueue('extract', extraction(index + 1));
    // In the pause after a burst the writer puts the caret at the start of a line in another
    // paragraph, and types on there as soon as the pause has been extracted: the answer is marked
    // while the writer types.
    await studio.click(`${editorSelector} p:nth-of-type(${paragraph})`);
    await studio.pressKeys(['Home']);
    if (index > 0) await waitUntil(() => extractions(ai) > asked, 'the extraction after the pause');
    asked = extractions(ai);
    await typePaced(studio, burst);
    await studio.waitFor(
      `return [...document.querySelectorAll('${editorSelector} p')][${paragraph - 1}].textContent.includes(${JSON.stringify(burst)})`,
      'the burst typed',
    );
    typed.push((await shown(studio)).texts);
  }
  await waitUntil(() => extractions(ai) > asked, 'the extraction after the last pause');
  // Marks as the last answer makes them, once its rescan is over.
  const final = marksOfRound(3);
  await waitUntil(() => marked(3), 'the last answer marked');
  // The pauses after undoing and redoing are extracted again, with nothing new found.
  ai.enqueue('extract', extraction(3), extraction(3), extraction(3));

  const undone = await pressUntil(studio, ['Control', 'z'], typed[0]);
  assert.deepEqual(undone.map(summary), [typed[2], typed[1], typed[0]].map((texts) => summary({ texts, marks: final })), 'one Ctrl+Z for each burst, the names marked');
  undone.forEach(({ marks }, press) => assert.deepEqual(marks, final, `the marks after Ctrl+Z number ${press + 1}`));

  const redone = await pressUntil(studio, ['Control', 'Shift', 'z'], typed[3]);
  assert.deepEqual(redone.map(summary), [typed[1], typed[2], typed[3]].map((texts) => summary({ texts, marks: final })), 'one Ctrl+Shift+Z for each burst, the names marked');
  redone.forEach(({ marks }, press) => assert.deepEqual(marks, final, `the marks after Ctrl+Shift+Z number ${press + 1}`));
});
