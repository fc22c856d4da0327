// The assistant panels in Chromium against the real command handlers and the
// loopback AI proxy double: the page signs its requests with the key of this
// build and reads the double's plain and streamed answers.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  plainAnswer,
  readPageSettings,
  sseDone,
  sseLine,
  startAiProxyDouble,
  statusAnswer,
  streamAnswer,
  streamOf,
} from '../doubles/ai-proxy.mjs';
import { startHarness } from './harness.mjs';

const overloadMessage =
  'The AI service is temporarily unavailable due to high demand. This is outside our control — please try again in a moment.';

// Starts the double where this build's page sends its AI requests, and the
// page with one project open.
async function startWithProject(t) {
  const settings = readPageSettings();
  const address = new URL(settings.aiProxyUrl);
  const ai = await startAiProxyDouble({
    key: settings.aiSigningKey,
    port: Number(address.port),
    path: address.pathname,
  });
  t.after(() => ai.close());

  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  const project = await harness.call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  await harness.page.goto(harness.url);
  // The sidebar opens the newest project on start.
  await harness.page.getByText('The Salt Road').first().waitFor();
  await assertQuiet(harness, ai, 'before the test');
  return { ai, harness, page: harness.page, project };
}

async function assertQuiet(harness, ai, when) {
  assert.deepEqual(ai.rejections, [], `the double refused a request ${when}`);
  assert.deepEqual(ai.problems, [], `the double had problems ${when}`);
  assert.deepEqual(harness.pageErrors, [], `the page threw ${when}`);
  assert.deepEqual(harness.blockedRequests, [], `the page reached beyond this machine ${when}`);
}

async function ask(page, question) {
  await page.locator('#tut-chat').click();
  const input = page.getByPlaceholder('Ask your co-author… (Enter to send)');
  await input.fill(question);
  await input.press('Enter');
}

const assistantBubbles = (page) => page.getByTestId('chat-assistant');

test('a co-author answer streams into the chat as it arrives', async (t) => {
  const { ai, harness, page } = await startWithProject(t);
  let release;
  const held = new Promise((resolve) => (release = resolve));
  ai.enqueue('chat', streamAnswer([sseLine('Mara '), { wait: held }, sseLine('survives ✦'), '\n', sseDone]));

  await ask(page, '  Does Mara survive?  ');

  const bubble = assistantBubbles(page).first();
  await page.waitForFunction(() => document.querySelector('[data-testid="chat-assistant"]')?.textContent === 'Mara ');
  assert.match(await bubble.getAttribute('class'), /animate-pulse/, 'the answer is still streaming');
  release();
  await page.waitForFunction(
    () => document.querySelector('[data-testid="chat-assistant"]')?.textContent === 'Mara survives ✦',
  );
  await page.waitForFunction(
    () => !document.querySelector('[data-testid="chat-assistant"]')?.className.includes('animate-pulse'),
  );

  assert.equal(ai.requests.length, 1);
  const { body } = ai.requests[0];
  assert.equal(body.task, 'chat');
  assert.equal(body.stream, true);
  assert.equal(body.messages.length, 2);
  assert.match(body.messages[0].content, /=== MANUSCRIPT ===\nTitle: "The Salt Road"\nGenre: Novel\nChapters: 1/);
  assert.deepEqual(body.messages[1], { role: 'user', content: 'Does Mara survive?' });
  await assertQuiet(harness, ai, 'while chatting');
});

test('a rate-limited question shows the overload message', async (t) => {
  const { ai, harness, page } = await startWithProject(t);
  ai.enqueue('chat', statusAnswer(429, '{"error":"rate limited"}'));

  await ask(page, 'Anyone there?');

  await page.getByText(`⚠ ${overloadMessage}`).waitFor();
  assert.equal(await assistantBubbles(page).count(), 1, 'no empty answer is left above the message');
  await assertQuiet(harness, ai, 'after the rate limit');
});

test('clearing a conversation of four messages remembers its decisions in chat_memory.json', async (t) => {
  const { ai, harness, page, project } = await startWithProject(t);
  ai.enqueue('chat', streamOf(['She could lose her sight.']), streamOf(['Then the storm takes it.']));
  ai.enqueue('summarize_session', plainAnswer('```json\n{"summary":"Mara loses her sight in the storm.","tags":["Mara","sight","storm"]}\n```'));

  await ask(page, 'Should Mara die?');
  await page.getByText('She could lose her sight.').waitFor();
  await ask(page, 'She loses her sight, then.');
  await page.getByText('Then the storm takes it.').waitFor();
  await page.getByRole('button', { name: 'clear' }).click();

  await page.getByTestId('memory-badge').waitFor();
  assert.equal(await page.getByTestId('memory-badge').textContent(), '✦ 1');
  assert.equal(await page.getByTestId('chat-user').count(), 0, 'the chat is cleared');

  const transcript = ai.requests.find((request) => request.task === 'summarize_session').body.messages[1].content;
  assert.equal(
    transcript,
    'Author: Should Mara die?\n\nAI: She could lose her sight.\n\nAuthor: She loses her sight, then.\n\nAI: Then the storm takes it.',
  );
  const stored = JSON.parse(await harness.call('load_chat_memory', { projectId: project.id }));
  assert.equal(stored.length, 1);
  assert.deepEqual(Object.keys(stored[0]), ['id', 'date', 'summary', 'tags']);
  assert.equal(stored[0].summary, 'Mara loses her sight in the storm.');
  assert.deepEqual(stored[0].tags, ['Mara', 'sight', 'storm']);
  assert.equal(stored[0].date, new Date().toISOString().slice(0, 10));
  await assertQuiet(harness, ai, 'after the clear');
});

test('brainstorm shows three paths and expands the one clicked', async (t) => {
  const { ai, harness, page } = await startWithProject(t);
  const paths = ['The Drowned Letter', 'A Forged Hand', 'The Return'].map((title) => ({
    title,
    preview: `${title} changes everything.`,
  }));
  ai.enqueue(
    'chat',
    plainAnswer(JSON.stringify({ paths: [...paths, { title: 'Fourth', preview: 'Never shown.' }] })),
    // Lines split across chunks and ended with CRLF, as a service may send them.
    streamAnswer([sseLine('Rain hammers').slice(0, 20), sseLine('Rain hammers').slice(20), `${sseLine(' the glass.')}`.replace('\n', '\r\n'), sseDone]),
  );

  await page.locator('#tut-brainstorm').click();
  await page.getByPlaceholder(/Describe your situation…/).fill('She found the letter.');
  await page.getByRole('button', { name: 'Generate 3 Paths' }).click();
  await page.getByText('A Forged Hand', { exact: true }).waitFor();
  assert.equal(await page.getByTestId('brainstorm-path').count(), 3);

  await page.getByTestId('brainstorm-path').nth(1).click();
  await page.getByTestId('brainstorm-outline').getByText('Rain hammers the glass.').waitFor();

  const [pathsRequest, expansion] = ai.requests;
  assert.deepEqual(pathsRequest.body.response_format, { type: 'json_object' });
  assert.equal(pathsRequest.body.stream, false);
  assert.match(pathsRequest.body.messages[1].content, /^Story situation:\nShe found the letter\./);
  assert.equal(expansion.body.stream, true);
  assert.equal(
    expansion.body.messages[1].content,
    'Story situation: She found the letter.\n\nChosen path: "A Forged Hand" — A Forged Hand changes everything.\n\nExpand this into a full scene outline.',
  );
  await assertQuiet(harness, ai, 'while brainstorming');
});

test('a beta read shows the editorial report, and its failure text above it', async (t) => {
  const { ai, harness, page } = await startWithProject(t);
  ai.enqueue(
    'brainstorm',
    plainAnswer(
      JSON.stringify({
        overall_score: 72,
        summary: 'A promising opening with a <b>thin</b> middle.',
        issues: [{ type: 'pacing', severity: 'medium', title: 'Slow first chapter', detail: 'Nothing happens.' }],
        strengths: ['A distinct voice'],
        suggestions: ['Start with the storm'],
      }),
    ),
    plainAnswer('Here is the report:\n```json\n{"overall_score": 10}\n```'),
  );

  await page.locator('#tut-beta').click();
  await page.getByRole('button', { name: 'Run Beta Read' }).click();
  await page.getByText('Slow first chapter').waitFor();
  assert.equal(await page.getByTestId('beta-score').textContent(), '72');
  await page.getByText('A promising opening with a <b>thin</b> middle.').waitFor();

  const story = JSON.parse(ai.requests[0].body.messages[1].content.replace('Analyse this story:\n\n', ''));
  assert.equal(story.title, 'The Salt Road');
  assert.equal(story.chapter_count, 1);
  assert.equal(story.chapters[0].summary, '(no summary yet)');

  await page.getByRole('button', { name: 'Re-run Beta Read' }).click();
  await page.getByText('Beta read failed. Make sure your story has chapters and entities.').waitFor();
  assert.equal(await page.getByText('Slow first chapter').count(), 1, 'the previous report stays');
  await assertQuiet(harness, ai, 'after the beta reads');
});
