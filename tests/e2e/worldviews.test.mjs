// The story world and Story Bible views in Chromium against the real command handlers, the real
// Chroma server and the AI proxy double: what the writer types is queued, extracted and merged
// into worldbuilding.json; the Bible tab and the World Board show the world; the board's drags,
// re-index and the continuity check behave as the writer sees them.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { plainAnswer, startDoubleForPage, statusAnswer, streamAnswer } from '../doubles/ai-proxy.mjs';
import { startHarness } from './harness.mjs';
import { chapterDocument, waitForValue } from './projectFiles.mjs';

const chromaUrl = process.env.PENMAR_CHROMA_URL;
const needsChroma = { skip: !chromaUrl && 'PENMAR_CHROMA_URL is not set, so no Chroma server was started for this run' };


const extraction = (entities, relationships = []) => JSON.stringify({ entities, relationships });

// Starts the double where this build's page sends its AI requests, and the page with one project
// whose first chapter (the one the page opens) is empty; `chapters` are added after it with their
// text on disk, and `world` is merged into its story world before the page opens.
async function startWithProject(t, chapters = [], world = null) {
  const ai = await startDoubleForPage(t);

  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  const project = await harness.call('create_project', { title: 'The Salt Road', genre: 'Fantasy' });
  const chapterIds = [project.chapters[0].id];
  for (const { title, text } of chapters) {
    const chapter = await harness.call('create_chapter', { projectId: project.id, title });
    await harness.call('save_chapter', { projectId: project.id, chapterId: chapter.id, content: chapterDocument(text), wordCount: 1 });
    chapterIds.push(chapter.id);
  }
  if (world) await harness.call('merge_worldbuilding', { projectId: project.id, ...world });
  await harness.page.goto(harness.url);
  await harness.page.locator('[data-testid="chapter-editor"][contenteditable="true"]').waitFor();
  return { ai, harness, page: harness.page, projectId: project.id, chapterIds };
}

function assertQuiet(harness, ai, when) {
  assert.deepEqual(ai.rejections, [], `the double refused a request ${when}`);
  assert.deepEqual(ai.problems, [], `the double had problems ${when}`);
  assert.deepEqual(harness.pageErrors, [], `the page threw ${when}`);
  assert.deepEqual(harness.blockedRequests, [], `the page reached beyond this machine ${when}`);
}


const storedQueue = (page) => page.evaluate(() => localStorage.getItem('pn_extraction_queue'));

test('a pause in typing queues the chapter; the drain merges its entities and the Bible tab shows them', needsChroma, async (t) => {
  const { ai, harness, page, projectId, chapterIds } = await startWithProject(t);
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const answer = extraction(
    [
      { type: 'character', name: 'Mara Vell', description: 'A smuggler who knows the tides.' },
      { type: 'location', name: 'Saltgate', description: 'A harbour town of grey stone.' },
    ],
    [{ source: 'Mara Vell', target: 'Saltgate', label: 'lives in' }],
  );
  // The answer is held back, so the queued packet can be seen before the drain ends.
  ai.enqueue('extract', streamAnswer([{ wait: held }, JSON.stringify({ choices: [{ message: { content: answer } }] })]));

  // The same pause asks for an autocomplete suggestion, which is not what this test is about.
  ai.enqueue('chat', plainAnswer(''));
  await harness.call('index_document', {
    payload: { document_id: `${projectId}::earlier`, content: 'The bell of Saltgate rang for the drowned.', chapter: 1 },
  });
  const typed = 'Mara Vell came home to Saltgate as the tide turned grey.';
  await page.getByTestId('chapter-editor').click();
  await page.keyboard.type(typed);

  const queued = await waitForValue(() => storedQueue(page), (text) => text !== null && JSON.parse(text).state.packets.length === 1);
  const [packet] = JSON.parse(queued).state.packets;
  assert.deepEqual(Object.keys(packet), ['id', 'projectId', 'chapterId', 'text', 'createdAt', 'retries']);
  assert.deepEqual({ ...packet, id: undefined, createdAt: undefined }, {
    id: undefined,
    projectId,
    chapterId: chapterIds[0],
    text: typed,
    createdAt: undefined,
    retries: 0,
  });
  await page.getByTestId('bible-panel').getByText('extracting…').waitFor();
  const extractions = () => ai.requests.filter((request) => request.body.task === 'extract');
  await waitForValue(() => extractions().length, (count) => count === 1);
  assert.match(extractions()[0].body.messages[1].content, /^Text:\n"""\nMara Vell came home to Saltgate as the tide turned grey\.\n"""\n/);

  release();
  const panel = page.getByTestId('bible-panel');
  await panel.getByText('Mara Vell', { exact: true }).waitFor();
  await panel.getByText('Saltgate', { exact: true }).waitFor();
  assert.equal(await panel.getByTestId('bible-entity').count(), 2);

  const world = await harness.call('load_worldbuilding', { projectId });
  assert.deepEqual(
    world.entities.map(({ entity_type, name, description }) => [entity_type, name, description]),
    [
      ['character', 'Mara Vell', 'A smuggler who knows the tides.'],
      ['location', 'Saltgate', 'A harbour town of grey stone.'],
    ],
  );
  assert.equal(world.relationships.length, 1);
  assert.equal(world.relationships[0].label, 'lives in');
  assert.equal(await storedQueue(page), '{"state":{"packets":[]},"version":0}');

  // The pause also indexed the chapter into the Story Bible and asked it for related passages.
  // The query does not wait for the index, so the passages it finds are those stored before.
  const indexed = harness.relayed.filter((call) => call.cmd === 'index_document').map((call) => call.args.payload);
  assert.deepEqual(indexed.at(-1), { document_id: `${projectId}::${chapterIds[0]}`, content: typed, chapter: 0 });
  await panel.getByTestId('bible-passage').first().waitFor();
  assertQuiet(harness, ai, 'after the drain');
});

test('a card dragged on the World Board keeps its place, and entities merged meanwhile stay', needsChroma, async (t) => {
  const { ai, harness, page, projectId } = await startWithProject(t);
  await harness.call('merge_worldbuilding', {
    projectId,
    newEntities: [
      { entity_type: 'character', name: 'Mara Vell', description: 'A smuggler.' },
      { entity_type: 'location', name: 'Saltgate', description: 'A harbour town.' },
    ],
    newRelationships: [{ source: 'Mara Vell', target: 'Saltgate', label: 'lives in' }],
  });
  const before = await harness.call('load_worldbuilding', { projectId });
  const mara = before.entities[0];

  await page.getByTitle('World Board').click();
  const board = page.getByTestId('world-board');
  await board.getByText('Mara Vell', { exact: true }).waitFor();
  assert.equal(await board.getByTestId('world-entity-count').textContent(), '2 entities');
  assert.equal(await board.getByTestId('world-relationship').count(), 1);

  // A drain lands a new entity after the board loaded the world.
  await harness.call('merge_worldbuilding', {
    projectId,
    newEntities: [{ entity_type: 'event', name: 'The Flood', description: 'The night the river rose.' }],
    newRelationships: [],
  });

  const card = board.getByTestId('world-card').filter({ hasText: 'Mara Vell' });
  const box = await card.boundingBox();
  await page.mouse.move(box.x + 40, box.y + 40);
  await page.mouse.down();
  await page.mouse.move(box.x + 90, box.y + 60, { steps: 5 });
  await page.mouse.move(box.x + 140, box.y + 90, { steps: 5 });
  await page.mouse.up();

  const after = await waitForValue(
    () => harness.call('load_worldbuilding', { projectId }),
    (world) => world.entities[0].x !== mara.x,
  );
  assert.deepEqual([after.entities[0].x, after.entities[0].y], [mara.x + 100, mara.y + 50]);
  assert.deepEqual(after.entities.map((entity) => entity.name), ['Mara Vell', 'Saltgate', 'The Flood']);
  assert.equal(after.relationships.length, 1);

  // Wheel zoom and background panning.
  const view = board.getByTestId('world-view');
  const viewBox = await view.boundingBox();
  await page.mouse.move(viewBox.x + viewBox.width - 40, viewBox.y + viewBox.height - 40);
  await page.mouse.wheel(0, -100);
  await waitForValue(() => board.getByTestId('world-zoom').textContent(), (text) => text === '108%');
  await page.mouse.down();
  await page.mouse.move(viewBox.x + viewBox.width - 100, viewBox.y + viewBox.height - 70, { steps: 4 });
  await page.mouse.up();
  assert.equal(await board.getByTestId('world-layer').evaluate((layer) => layer.style.transform), 'translate(0px, 30px) scale(1.08)');

  await board.getByRole('button', { name: '×' }).click();
  await board.waitFor({ state: 'detached' });
  assertQuiet(harness, ai, 'after the board');
});

test('a re-index skips a failing chapter with a note and counts the others', needsChroma, async (t) => {
  const long = (name) => `${name} walked the length of the harbour wall while the gulls circled overhead.`;
  const { ai, harness, page, projectId } = await startWithProject(t, [
    { title: 'Landfall', text: long('Mara') },
    { title: 'Short', text: 'Too short.' },
    { title: 'The Crossing', text: long('Ode') },
    { title: 'Ebb', text: long('Ilse') },
  ]);
  ai.enqueue(
    'extract',
    statusAnswer(500, 'model overloaded'),
    plainAnswer(extraction([{ type: 'character', name: 'Ode' }])),
    plainAnswer(extraction([{ type: 'character', name: 'Ilse', description: 'A pilot.' }, { type: 'location', name: 'The Wall' }])),
  );

  await page.getByTitle('World Board').click();
  const board = page.getByTestId('world-board');
  await board.getByText('No world entities yet.').waitFor();
  // Every note the header shows, in order.
  await page.evaluate(() => {
    window.__worldNotes = [];
    new MutationObserver(() => {
      const note = document.querySelector('[data-testid="world-status"]')?.textContent ?? '';
      if (note !== '' && window.__worldNotes.at(-1) !== note) window.__worldNotes.push(note);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await board.getByRole('button', { name: '↺ Re-index all chapters' }).click();
  await board.getByText('Done — 2 chapters, 3 entities found.').waitFor();

  assert.deepEqual(await page.evaluate(() => window.__worldNotes), [
    'Loading chapters…',
    'Extracting "Landfall" (1/3)…',
    'Skipped "Landfall" — Error: AI Worker error 500: model overloaded',
    'Extracting "The Crossing" (2/3)…',
    'Extracting "Ebb" (3/3)…',
    'Done — 2 chapters, 3 entities found.',
  ]);
  assert.equal(await board.getByTestId('world-card').count(), 3);
  const world = await harness.call('load_worldbuilding', { projectId });
  assert.deepEqual(
    world.entities.map(({ name, description }) => [name, description]),
    [
      ['Ode', ''],
      ['Ilse', 'A pilot.'],
      ['The Wall', ''],
    ],
  );
  assertQuiet(harness, ai, 'after the re-index');
});

test('the continuity check lists its findings by severity', needsChroma, async (t) => {
  const { ai, harness, page } = await startWithProject(
    t,
    [
      { title: 'Landfall', text: 'Mara looked out with her brown eyes over the harbour.' },
      { title: 'Ebb', text: 'Saltgate burned for three days.' },
    ],
    {
      newEntities: [
        { entity_type: 'character', name: 'Mara', description: 'Has green eyes.' },
        { entity_type: 'location', name: 'Saltgate', description: 'Built of stone that cannot burn.' },
      ],
      newRelationships: [],
    },
  );
  const finding = (entityName, severity, contradiction) => ({ entityName, fact: 'f', contradiction, severity });
  ai.enqueue(
    'chat',
    plainAnswer(JSON.stringify({ contradictions: [finding('Mara', 'low', 'brown eyes'), finding('Mara', 'critical', 'never shown')] })),
    plainAnswer(JSON.stringify({ contradictions: [finding('Saltgate', 'high', 'burned')] })),
  );

  // The Bible tab loads the world when the project opens.
  const panel = page.getByTestId('bible-panel');
  await panel.getByText('Mara', { exact: true }).waitFor();
  await panel.getByRole('button', { name: 'Check Continuity' }).click();
  await panel.getByText(/^last: /).waitFor();

  const cards = panel.getByTestId('contradiction');
  assert.deepEqual(await cards.evaluateAll((all) => all.map((card) => card.dataset.severity)), ['high', 'low']);
  assert.match(await cards.first().textContent(), /^HIGHSaltgateEbbFact: fFound: burned$/);
  assert.equal(ai.requests.length, 2);
  assert.deepEqual(ai.requests[0].body.response_format, { type: 'json_object' });
  assert.match(ai.requests[0].body.messages[1].content, /^Established facts:\n\[character\] Mara: Has green eyes\.\n\[location\] Saltgate: Built of stone that cannot burn\.\n\nChapter: "Landfall"\n/);
  assertQuiet(harness, ai, 'after the check');
});

test('a continuity check whose chapters could not be checked says how many, and never that it found nothing', needsChroma, async (t) => {
  const { ai, harness, page } = await startWithProject(
    t,
    [
      { title: 'Landfall', text: 'Mara looked out with her brown eyes over the harbour.' },
      { title: 'Ebb', text: 'Saltgate burned for three days.' },
    ],
    { newEntities: [{ entity_type: 'character', name: 'Mara', description: 'Has green eyes.' }], newRelationships: [] },
  );
  const panel = page.getByTestId('bible-panel');
  await panel.getByText('Mara', { exact: true }).waitFor();

  // The service fails every chapter (the project's first, empty chapter is not sent).
  ai.enqueue('chat', statusAnswer(500, 'busy'), statusAnswer(500, 'busy'));
  await panel.getByRole('button', { name: 'Check Continuity' }).click();
  await panel.getByText('2 of 2 chapters could not be checked — see console for details.').waitFor();
  assert.equal(await panel.getByText('No contradictions found.').count(), 0);

  // Once every chapter is read and none contradicts, the check says so.
  ai.enqueue('chat', plainAnswer('{"contradictions":[]}'), plainAnswer('{"contradictions":[]}'));
  await panel.getByRole('button', { name: 'Check Continuity' }).click();
  await panel.getByText('No contradictions found.').waitFor();
  assert.equal(await panel.getByText(/could not be checked/).count(), 0);
  assert.equal(ai.requests.length, 4);
  assertQuiet(harness, ai, 'after both checks');
});

test("each chapter's summary shows its own brief on its way while the writer moves between chapters", async (t) => {
  const { ai, harness, page, projectId, chapterIds } = await startWithProject(t, [
    { title: 'Landfall', text: 'Mara came ashore at dawn.' },
    { title: 'Ebb', text: 'Saltgate burned for three days.' },
  ]);
  const releases = [];
  const heldBrief = (brief) =>
    streamAnswer([{ wait: new Promise((resolve) => releases.push(resolve)) }, JSON.stringify({ choices: [{ message: { content: brief } }] })]);
  ai.enqueue('brainstorm', heldBrief('EVENTS: Mara lands.'), heldBrief('EVENTS: Saltgate burns.'));

  const panel = page.getByTestId('bible-panel');
  const openChapter = (title) => page.locator('#tut-sidebar [data-chapter-id]').filter({ hasText: title }).click();
  const button = (name) => panel.getByRole('button', { name });
  await openChapter('Landfall');
  await button('✦ AI Generate').click();
  await button('Generating…').waitFor();
  await openChapter('Ebb');
  assert.equal(await button('✦ AI Generate').isEnabled(), true);
  await button('✦ AI Generate').click();
  await waitForValue(() => ai.requests.length, (count) => count === 2);

  await openChapter('Landfall');
  assert.equal(await button('Generating…').isDisabled(), true);
  releases[0]();
  await button('✦ AI Generate').waitFor();
  assert.equal(await panel.getByRole('textbox').inputValue(), 'EVENTS: Mara lands.');
  await openChapter('Ebb');
  assert.equal(await button('Generating…').isDisabled(), true);
  releases[1]();
  await button('✦ AI Generate').waitFor();
  assert.equal(await panel.getByRole('textbox').inputValue(), 'EVENTS: Saltgate burns.');

  const meta = await harness.call('open_project', { projectId });
  assert.deepEqual(
    meta.chapters.slice(1).map(({ id, summary }) => [id, summary]),
    [
      [chapterIds[1], 'EVENTS: Mara lands.'],
      [chapterIds[2], 'EVENTS: Saltgate burns.'],
    ],
  );
  assertQuiet(harness, ai, 'after both briefs');
});
