// The chapter editor in the real window, for the tests of what the AI writes into it: a project
// whose first chapter holds the given paragraphs, and what the editor shows.

import assert from 'node:assert/strict';

import { startDoubleForPage } from '../doubles/ai-proxy.mjs';
import { chapterDocument } from '../e2e/projectFiles.mjs';
import { hostAnswer, openStudio, projectWithChapter, skipTour, temporaryFolders } from './studio.mjs';

export const editorSelector = '[data-testid="chapter-editor"]';

// The chapter's paragraphs and where the selection stands in them: each end as the paragraph's
// index and the number of characters before it in that paragraph.
const shownScript = `
  const editor = document.querySelector('${editorSelector}');
  const paragraphs = [...editor.querySelectorAll('p')];
  const selection = window.getSelection();
  function point(node, offset) {
    const paragraph = paragraphs.findIndex((p) => p.contains(node));
    if (paragraph < 0) return null;
    const range = document.createRange();
    range.setStart(paragraphs[paragraph], 0);
    range.setEnd(node, offset);
    return [paragraph, range.toString().length];
  }
  return JSON.stringify({
    paragraphs: paragraphs.map((p) => p.textContent),
    selection: selection.rangeCount === 0 || !editor.contains(selection.anchorNode)
      ? null
      : [point(selection.anchorNode, selection.anchorOffset), point(selection.focusNode, selection.focusOffset)],
  });`;

export async function shown(studio) {
  return JSON.parse(await studio.run(shownScript));
}

// Opens a project whose first chapter holds `paragraphs`, with the AI service's double for the
// page, once the chapter shows in the editor.
export async function openChapter(t, ...paragraphs) {
  const ai = await startDoubleForPage(t);
  const folders = await temporaryFolders(t);
  projectWithChapter(folders, ...paragraphs);
  const studio = await openStudio(t, folders);
  await skipTour(studio);
  await studio.waitFor(
    `return document.querySelector('${editorSelector}[contenteditable="true"] p')?.textContent === ${JSON.stringify(paragraphs[0])}`,
    'the chapter to open',
  );
  return { ai, studio };
}

// A check for `studio.waitFor`: the editor shows exactly `paragraphs`.
export const paragraphsAre = (paragraphs) =>
  `return JSON.stringify([...document.querySelectorAll('${editorSelector} p')].map((p) => p.textContent)) === ${JSON.stringify(JSON.stringify(paragraphs))}`;

// The paragraphs of a stored chapter document.
export const paragraphsOf = (document) =>
  JSON.parse(document).root.children.map((block) => block.children.map((node) => node.text ?? '').join(''));

// A project of two chapters, the first holding the paragraphs `first` and open in the window with
// the AI service's double, the second holding the one paragraph `second`; its Story Bible at
// `chromaUrl` when given. `stored(chapterId)` reads a chapter's paragraphs from disk.
export async function twoChapters(t, { first, second, chromaUrl }) {
  const ai = await startDoubleForPage(t);
  const folders = await temporaryFolders(t);
  const project = projectWithChapter(folders, ...first);
  const other = hostAnswer(folders, 'create_chapter', { projectId: project.id, title: 'Harbour' }).ok;
  hostAnswer(folders, 'save_chapter', { projectId: project.id, chapterId: other.id, content: chapterDocument(second), wordCount: 4 });
  const studio = await openStudio(t, folders, [], { chromaUrl });
  await skipTour(studio);
  await studio.waitFor(paragraphsAre(first), 'the first chapter to open');
  const stored = (chapterId) => paragraphsOf(hostAnswer(folders, 'load_chapter', { projectId: project.id, chapterId }).ok);
  return { ai, folders, studio, projectId: project.id, first: project.chapters[0].id, second: other.id, stored };
}

// Puts the caret at the end of the chapter's first paragraph.
export async function caretAtEnd(studio) {
  await studio.click(`${editorSelector} p:nth-of-type(1)`);
  await studio.pressKeys(['End']);
}

// Waits until the editor shows `paragraphs` and takes input again: a run has written everything
// (or been taken back) and ended. Fails with what the editor shows instead.
export async function waitForWritten(studio, paragraphs, what) {
  try {
    await studio.waitFor(
      `const editor = document.querySelector('${editorSelector}');
       return editor.isContentEditable && JSON.stringify([...editor.querySelectorAll('p')].map((p) => p.textContent)) === ${JSON.stringify(JSON.stringify(paragraphs))}`,
      what,
      30000,
    );
  } catch (error) {
    assert.deepEqual((await shown(studio)).paragraphs, paragraphs, what);
    throw error;
  }
}

// Starts a quick action over the selection once its button shows, as the writer's mouse-down on
// it does.
export async function quickAction(studio, label) {
  await studio.waitFor(
    `return [...document.querySelectorAll('[role="toolbar"] button')].some((button) => button.textContent === ${JSON.stringify(label)})`,
    'the quick actions over the selection',
  );
  await studio.run(
    `[...document.querySelectorAll('[role="toolbar"] button')].find((button) => button.textContent === ${JSON.stringify(label)})
      .dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }))`,
  );
}

// Opens the inline assistant's instruction box with Ctrl+K, at the selection or the caret.
export async function openInstructionBox(studio) {
  await studio.pressKeys(['Control', 'k']);
  await studio.waitFor(`return document.activeElement?.placeholder === 'Rewrite, expand, change tone…'`, 'the instruction box');
}

// Gives the inline assistant an instruction through Ctrl+K, at the selection or the caret.
export async function instruct(studio, instruction) {
  await openInstructionBox(studio);
  await studio.typeKeys(instruction);
  await studio.pressKeys(['Enter']);
}

// The Ghost Write panel's description box.
export const descriptionBox = 'textarea[placeholder^="Elena confronts Marcus"]';

// Hands an outline to the Ghost Write panel, which writes the scene at the chapter's end.
export async function ghostWrite(studio) {
  await studio.click('#tut-chat');
  await studio.clickButton('✦ Ghost Write');
  await studio.type(descriptionBox, 'Mara dives at dawn');
  await studio.clickButton('✦ Write Scene');
}

// The co-author chat's message box.
export const chatBox = 'textarea[placeholder^="Ask your co-author"]';

// Clicks into the chat box, as the writer leaving the chapter for it does.
export async function goToChatBox(studio) {
  // The conversation's own tab beside Ghost Write, when it shows, not the sidebar's tab of that name.
  await studio.click('#tut-chat');
  await studio.click({ using: 'xpath', value: '//button[normalize-space(.)="Chat" and not(@id)]' });
  await studio.click(chatBox);
}
