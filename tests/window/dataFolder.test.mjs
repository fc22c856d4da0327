// The running program keeps the data folder it locked. Renamed while the program runs, the folder
// goes on taking the writer's saves where it now is, while a later start finds the old path free
// and runs as an instance of its own there: neither writes into the other's folder. Deleted while
// the program runs, the folder takes no more saves, and the page says that the chapter is not saved.

import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, renameSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { caretAtEnd, paragraphsAre, paragraphsOf } from './chapterEditor.mjs';
import { identifier, openStudio, projectWithChapter, secondStart, skipTour, temporaryFolders, waitUntil } from './studio.mjs';

const timeout = 120000;
const opening = 'Mara waits at the harbour for the salt ship.';

// The first paragraph of a chapter file, or nothing while it cannot be read.
function firstParagraphIn(file) {
  try {
    return paragraphsOf(readFileSync(file, 'utf8'))[0];
  } catch {
    return undefined;
  }
}

test('a data folder renamed or deleted while the program runs never has the program write at its old path', { timeout }, async (t) => {
  const folders = await temporaryFolders(t);
  const project = projectWithChapter(folders, opening);
  const studio = await openStudio(t, folders);
  await skipTour(studio);
  await studio.waitFor(paragraphsAre([opening]), 'the chapter to open');

  const data = join(folders.env.XDG_DATA_HOME, identifier);
  const moved = `${data}.bak`;
  const chapterFile = (folder) => join(folder, 'penmar/projects', project.id, 'chapters', `${project.chapters[0].id}.lexical`);
  renameSync(data, moved);
  // A later start finds no instance at the path: it takes the folder there as its own (and, having
  // no display, ends).
  const later = secondStart(folders, []);
  assert.match(later.stderr, /needs a graphical display/);
  assert.ok(existsSync(data));

  // The writer writes on; the chapter is saved in the folder the program locked.
  await caretAtEnd(studio);
  await studio.typeKeys(' Gulls.');
  await waitUntil(() => firstParagraphIn(chapterFile(moved)) === `${opening} Gulls.`, 'the save in the moved folder', 20000);
  assert.ok(!existsSync(join(data, 'penmar')), `the program wrote at the old path: ${readdirSync(data, { recursive: true })}`);

  // The folder the program locked is deleted: what the writer types is not saved, and the page says so.
  rmSync(moved, { recursive: true, force: true });
  await studio.typeKeys(' Rain.');
  await studio.waitFor(`return document.querySelector('[data-testid="not-saved"]') !== null`, 'the page to say the chapter is not saved');
  assert.match(await studio.run(`return document.querySelector('[data-testid="not-saved"]').title`), /data folder was deleted/);
  assert.ok(!existsSync(moved));
  assert.ok(!existsSync(join(data, 'penmar')));
  assert.equal(studio.exit, null);
});
