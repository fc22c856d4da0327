import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHarness } from './harness.mjs';
import { openPage } from './openPage.mjs';
import { chapterFileExists, eventually, projectIds, readMeta, storedChapters } from './projectFiles.mjs';

const sidebarRows = '#tut-sidebar [data-chapter-id]';

function relayedArgs(harness, cmd) {
  return harness.relayed.filter((call) => call.cmd === cmd).map((call) => call.args);
}

async function sidebarTitles(page) {
  return page.locator(`${sidebarRows} span.truncate`).allTextContents();
}

// Notes when the New Project dialog first appears, in milliseconds since the
// page began loading.
function watchForNewProjectDialog() {
  new MutationObserver((_, observer) => {
    const heading = Array.from(document.querySelectorAll('h2')).find((element) => element.textContent === 'New Project');
    if (!heading) return;
    window.__newProjectDialogAt = performance.now();
    observer.disconnect();
  }).observe(document, { childList: true, subtree: true });
}

test('a writer without projects is offered the New Project dialog and creates a book', async (t) => {
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  const { page, home } = harness;
  await harness.context.addInitScript(watchForNewProjectDialog);
  await page.goto(harness.url);

  await page.getByRole('heading', { name: 'New Project' }).waitFor();
  const shownAt = await page.evaluate(() => window.__newProjectDialogAt);
  assert.ok(shownAt >= 300, `the dialog appeared ${shownAt} ms after the start`);
  assert.deepEqual(relayedArgs(harness, 'list_projects'), [{}]);
  assert.equal(await page.locator('#tut-sidebar button').first().textContent(), 'No Project');

  const title = page.getByLabel('Title');
  assert.equal(await title.evaluate((element) => element === document.activeElement), true);
  await title.fill('  My Book  ');
  await page.getByRole('button', { name: 'Create Project' }).click();

  await page.getByRole('heading', { name: 'New Project' }).waitFor({ state: 'detached' });
  await page.locator(sidebarRows).first().waitFor();
  assert.equal(await page.locator('#tut-sidebar button').first().textContent(), 'My Book');
  assert.deepEqual(await sidebarTitles(page), ['Chapter 1']);
  assert.match(await page.locator('header').textContent(), /0 words0 total/);

  assert.deepEqual(relayedArgs(harness, 'create_project'), [{ title: 'My Book', genre: 'Novel' }]);
  const [projectId] = await projectIds(home);
  const meta = await readMeta(home, projectId);
  assert.equal(meta.title, 'My Book');
  assert.equal(meta.genre, 'Novel');
  assert.deepEqual(
    meta.chapters.map(({ title, order, word_count }) => ({ title, order, word_count })),
    [{ title: 'Chapter 1', order: 0, word_count: 0 }],
  );
  assert.equal(await chapterFileExists(home, projectId, meta.chapters[0].id), true);
  assert.deepEqual(harness.pageErrors, []);
});

test('chapters are added, retitled and deleted from the sidebar, one command each', async (t) => {
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  const { page, home, call } = harness;
  const project = await call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  const firstChapter = project.chapters[0];
  await page.goto(harness.url);
  await page.locator(sidebarRows).first().waitFor();

  // Add: Enter commits, and the blur that follows the field's removal sends
  // nothing more.
  await page.getByTitle('New chapter').click();
  await page.getByPlaceholder('Chapter title…').fill('  Harbour  ');
  await page.getByPlaceholder('Chapter title…').press('Enter');
  await page.locator(sidebarRows).filter({ hasText: 'Harbour' }).waitFor();
  assert.deepEqual(relayedArgs(harness, 'create_chapter'), [{ projectId: project.id, title: 'Harbour' }]);
  assert.deepEqual(await storedChapters(home, project.id), ['Chapter 1:0', 'Harbour:1']);

  // Retitle.
  // Found by id: while it is edited, the row's title is the field's value.
  const harbourId = await page.locator(sidebarRows).filter({ hasText: 'Harbour' }).getAttribute('data-chapter-id');
  const harbour = page.locator(`#tut-sidebar [data-chapter-id="${harbourId}"]`);
  await harbour.hover();
  await harbour.getByRole('button', { name: 'Rename chapter' }).click();
  await harbour.getByRole('textbox').fill(' Low Tide ');
  await harbour.getByRole('textbox').press('Enter');
  await page.locator(sidebarRows).filter({ hasText: 'Low Tide' }).waitFor();
  assert.equal(relayedArgs(harness, 'rename_chapter').length, 1);
  assert.equal(relayedArgs(harness, 'rename_chapter')[0].title, 'Low Tide');
  assert.deepEqual(await storedChapters(home, project.id), ['Chapter 1:0', 'Low Tide:1']);

  // The bin asks first, naming the chapter; the writer's no keeps it.
  const questions = [];
  const answerNext = (yes) =>
    page.once('dialog', (dialog) => {
      questions.push(`${dialog.type()}: ${dialog.message()}`);
      void (yes ? dialog.accept() : dialog.dismiss());
    });
  const first = page.locator(sidebarRows).filter({ hasText: 'Chapter 1' });
  await first.hover();
  answerNext(false);
  await first.getByRole('button', { name: 'Delete chapter' }).click();
  await eventually(() => assert.deepEqual(questions, ['confirm: Delete the chapter "Chapter 1" and all its text?']));
  assert.deepEqual(await sidebarTitles(page), ['Chapter 1', 'Low Tide']);
  assert.deepEqual(relayedArgs(harness, 'delete_chapter'), []);

  // Yes deletes the first chapter; the remaining one is renumbered and its file kept.
  answerNext(true);
  await first.getByRole('button', { name: 'Delete chapter' }).click();
  await first.waitFor({ state: 'detached' });
  assert.deepEqual(relayedArgs(harness, 'delete_chapter'), [{ projectId: project.id, chapterId: firstChapter.id }]);
  assert.deepEqual(await storedChapters(home, project.id), ['Low Tide:0']);
  assert.equal(await chapterFileExists(home, project.id, firstChapter.id), false);

  // The only chapter stays.
  const lowTide = page.locator(sidebarRows).filter({ hasText: 'Low Tide' });
  await lowTide.hover();
  answerNext(true);
  await lowTide.getByRole('button', { name: 'Delete chapter' }).click();
  await eventually(() => assert.equal(relayedArgs(harness, 'delete_chapter').length, 2));
  const refused = harness.relayed.filter((call) => call.cmd === 'delete_chapter')[1];
  await eventually(() => assert.deepEqual(refused.answer, { err: 'Cannot delete the only chapter' }));
  assert.deepEqual(await sidebarTitles(page), ['Low Tide']);
  assert.deepEqual(await storedChapters(home, project.id), ['Low Tide:0']);
  // The sidebar leaves the refusal to the web view's report of unhandled
  // failures; nothing else went wrong.
  assert.deepEqual(harness.pageErrors, ['Cannot delete the only chapter']);
});

test('dragging a card by its handle reorders the chapters on disk and on the board', async (t) => {
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  const { page, home, call } = harness;
  const project = await call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  await call('create_chapter', { projectId: project.id, title: 'Second' });
  await call('create_chapter', { projectId: project.id, title: 'Third' });
  await page.goto(harness.url);
  await page.locator(sidebarRows).first().waitFor();

  await page.getByTitle('Cork Board').click();
  const cards = page.locator('main').locator('xpath=preceding-sibling::div[1]').locator('[data-chapter-id]');
  await cards.first().waitFor();
  const cardTitles = async () =>
    cards.evaluateAll((elements) => elements.map((card) => `${card.querySelector('.uppercase').textContent} ${card.querySelector('.font-medium').textContent}`));
  assert.deepEqual(await cardTitles(), ['Ch. 1 Chapter 1', 'Ch. 2 Second', 'Ch. 3 Third']);

  // A press that moves 6 px or less is neither a drag nor a click on the card.
  const activeBefore = await page.locator(`${sidebarRows}:has(.bg-amber-400)`).textContent();
  const thirdHandle = cards.nth(2).getByTitle('Drag to reorder');
  let box = await thirdHandle.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 5, { steps: 5 });
  await page.mouse.up();
  assert.equal(await page.locator(`${sidebarRows}:has(.bg-amber-400)`).textContent(), activeBefore);

  // Drag the third card over the first.
  box = await thirdHandle.boundingBox();
  const target = await cards.nth(0).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y - 20, { steps: 10 });
  await page.mouse.move(box.x + box.width / 2, target.y + 10, { steps: 20 });
  await page.mouse.up();

  await eventually(() => assert.deepEqual(relayedArgs(harness, 'reorder_chapters').length, 1));
  const [sent] = relayedArgs(harness, 'reorder_chapters');
  assert.equal(sent.projectId, project.id);
  await eventually(async () => assert.deepEqual(await cardTitles(), ['Ch. 1 Third', 'Ch. 2 Chapter 1', 'Ch. 3 Second']));
  assert.deepEqual(await storedChapters(home, project.id), ['Third:0', 'Chapter 1:1', 'Second:2']);
  assert.deepEqual(await sidebarTitles(page), ['Third', 'Chapter 1', 'Second']);
  assert.equal(await page.locator(`${sidebarRows}:has(.bg-amber-400)`).textContent(), activeBefore);

  // A click on the card body opens its chapter.
  await cards.nth(0).locator('.font-medium').click();
  assert.match(await page.locator(`${sidebarRows}:has(.bg-amber-400)`).textContent(), /Third/);
  assert.deepEqual(harness.pageErrors, []);
});

test('a row shows its rename and delete buttons under the pointer and for the keyboard only; its title shows the hand', async (t) => {
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  const { page, call } = harness;
  const project = await call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  await call('create_chapter', { projectId: project.id, title: 'Harbour' });
  await openPage(harness);

  const row = page.locator(sidebarRows).filter({ hasText: 'Harbour' });
  const title = row.getByRole('button', { name: 'Harbour' });
  const buttons = row.getByRole('button', { name: 'Rename chapter' }).locator('..');
  const shown = () => buttons.evaluate((element) => getComputedStyle(element).opacity);
  const settlesAt = (opacity) => eventually(async () => assert.equal(await shown(), opacity));

  assert.equal(await title.evaluate((element) => getComputedStyle(element).cursor), 'pointer');
  await settlesAt('0');
  await title.hover();
  await settlesAt('1');
  // A click leaves the focus on the title; once the pointer has gone, so have the buttons.
  await title.click();
  await page.getByTestId('chapter-editor').hover();
  await settlesAt('0');
  assert.equal(await title.evaluate((element) => element === document.activeElement), true);
  // The keyboard moving onto the row shows them.
  await page.keyboard.press('Tab');
  assert.equal(await row.getByRole('button', { name: 'Rename chapter' }).evaluate((element) => element === document.activeElement), true);
  await settlesAt('1');
  assert.deepEqual(harness.pageErrors, []);
});

test('a chapter deleted right after typing in it stays deleted', async (t) => {
  const cases = [
    ['its save waits for the pause in typing', null],
    // The page's calls travel to the host each on its own; this save reaches it only after the
    // writer has deleted the chapter.
    ['its save is on its way', 800],
  ];
  for (const [when, saveTravelMs] of cases) {
    await t.test(`while ${when}`, async (t) => {
      const harness = await startHarness({ open: false });
      t.after(() => harness.close());
      const { page, home, call } = harness;
      const project = await call('create_project', { title: 'The Salt Road', genre: 'Novel' });
      const kept = await call('create_chapter', { projectId: project.id, title: 'Harbour' });
      const deleted = project.chapters[0];
      let saveSent;
      const saveOnItsWay = new Promise((resolve) => (saveSent = resolve));
      if (saveTravelMs !== null) {
        await page.route('**/__penmar/call', async (route) => {
          if (route.request().postDataJSON().cmd === 'save_chapter') {
            saveSent();
            await new Promise((resolve) => setTimeout(resolve, saveTravelMs));
          }
          await route.continue();
        });
      }
      await openPage(harness);

      await page.getByTestId('chapter-editor').click();
      await page.keyboard.type('Words the writer throws away.');
      if (saveTravelMs !== null) await saveOnItsWay;
      const row = page.locator(`#tut-sidebar [data-chapter-id="${deleted.id}"]`);
      await row.hover();
      page.once('dialog', (dialog) => void dialog.accept());
      await row.getByRole('button', { name: 'Delete chapter' }).click();
      await row.waitFor({ state: 'detached' });
      // Longer than the pause before a save and the save's journey.
      await new Promise((resolve) => setTimeout(resolve, 3000));

      assert.equal(await chapterFileExists(home, project.id, deleted.id), false);
      assert.deepEqual(await storedChapters(home, project.id), ['Harbour:0']);
      const commands = harness.relayed.map((relayed) => `${relayed.cmd} ${relayed.args.chapterId ?? ''}`.trim());
      const deletedAt = commands.indexOf(`delete_chapter ${deleted.id}`);
      assert.ok(deletedAt >= 0, commands.join('\n'));
      assert.deepEqual(commands.slice(deletedAt + 1).filter((command) => command.startsWith('save_chapter')), []);
      assert.equal(await call('load_chapter', { projectId: project.id, chapterId: kept.id }), '');
      assert.deepEqual(harness.pageErrors, []);
    });
  }
});
