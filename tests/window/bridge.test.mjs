// The bridge of the real window: every call of our page is answered, whatever it carries, and a
// frame inside the page can neither reach the native side nor hold up the window.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';

import { plainAnswer, startDoubleForPage } from '../doubles/ai-proxy.mjs';
import { chapterDocument, eventually } from '../e2e/projectFiles.mjs';
import { hostAnswer, identifier, openStudio, postToBridge, secondStart, skipTour, temporaryFolders } from './studio.mjs';

const timeout = 120000;

test('a call with the run token and a readable id is always answered', { timeout }, async (t) => {
  const folders = await temporaryFolders(t);
  const project = hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' }).ok;
  const studio = await openStudio(t, folders);

  // Arguments that are not a record are answered as the test host answers them: a command that
  // takes none runs, any other names its first key.
  let id = 920000;
  for (const args of [[], null, 'projectId', 7, false, [project.id]]) {
    for (const cmd of ['load_chapter', 'list_projects']) {
      id += 1;
      assert.deepEqual(await postToBridge(studio, { id, cmd, args }), hostAnswer(folders, cmd, args), `${cmd} ${JSON.stringify(args)}`);
    }
  }
  assert.deepEqual(await postToBridge(studio, { id: 920100, cmd: 'plugin:opener|open_url', args: [] }), {
    err: 'invalid args `url` for command `open_url`: command open_url missing required key url',
  });

  // A message without arguments is a call without arguments; one whose name is not a text, or
  // whose text holds half of a surrogate pair (which no JSON reader takes), is refused with an
  // answer instead of being dropped.
  const { args: _, ...withoutArgs } = { id: 920101, cmd: 'list_projects', args: {} };
  assert.deepEqual(await postToBridge(studio, withoutArgs), hostAnswer(folders, 'list_projects'));
  const unnamed = await postToBridge(studio, { id: 920102, cmd: 5, args: {} });
  assert.match(unnamed?.err ?? '', /^Command 5 not found$/);
  const halfPair = await postToBridge(studio, {
    id: 920103,
    cmd: 'rename_project',
    args: { projectId: project.id, title: 'Waves \ud83d' },
  });
  assert.match(halfPair?.err ?? '', /^invalid args for command rename_project: /);
  assert.equal(hostAnswer(folders, 'open_project', { projectId: project.id }).ok.title, 'The Salt Road');
});

test('an AI answer holding half of a surrogate pair is merged into the story world', { timeout }, async (t) => {
  const ai = await startDoubleForPage(t);
  const folders = await temporaryFolders(t);
  const project = hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Fantasy' }).ok;
  const studio = await openStudio(t, folders);
  await skipTour(studio);
  await studio.waitFor(`return document.querySelector('[data-testid="chapter-editor"][contenteditable="true"]')`, 'the editor');

  // JSON.parse turns the escape into a lone surrogate in the name; the page's own call carries it.
  const content = '{"entities":[{"type":"character","name":"Mara \\ud83d","description":"A smuggler."}],"relationships":[]}';
  ai.enqueue('extract', plainAnswer(content));
  // The typing pause also asks for an autocomplete suggestion.
  ai.enqueue('chat', plainAnswer(''));
  await studio.type('[data-testid="chapter-editor"]', 'Mara came home to Saltgate at dawn, as the tide turned grey.');

  // The drain merges the entity and empties the queue, where before it waited for ever.
  await eventually(
    () =>
      assert.deepEqual(
        hostAnswer(folders, 'load_worldbuilding', { projectId: project.id }).ok.entities.map(({ entity_type, name }) => [entity_type, name]),
        [['character', 'Mara \ufffd']],
      ),
    { timeoutMs: 30000, intervalMs: 250 },
  );
  await studio.waitFor(
    `return localStorage.getItem('pn_extraction_queue') === '{"state":{"packets":[]},"version":0}'`,
    'the queue to be empty',
  );
  assert.equal(ai.requests.filter((request) => request.task === 'extract').length, 1);
  assert.deepEqual(ai.rejections, []);
});

test('a frame cannot reach the bridge, so its huge posts never hold up the window', { timeout: 240000 }, async (t) => {
  // A frame of another origin posts ten messages of 64 MiB to every handler it can name, and says
  // how many it got out.
  const reports = [];
  const site = createServer((request, response) => {
    if (request.url !== '/frame') {
      reports.push(request.url);
      response.end();
      return;
    }
    response.setHeader('content-type', 'text/html');
    response.end(`<!doctype html><body><script>
      window.addEventListener('message', () => {
        const handlers = window.webkit.messageHandlers;
        const names = new Set(['penmar', ...Object.keys(handlers)]);
        const big = 'x'.repeat(64 * 1024 * 1024);
        let posted = 0;
        for (let i = 0; i < 10; ++i) {
          for (const name of names) {
            try {
              handlers[name].postMessage({ id: i, cmd: 'list_projects', args: { big }, token: '${'e'.repeat(64)}' });
              posted += 1;
            } catch {}
          }
        }
        fetch('/posted?' + posted);
      });
    </script></body>`);
  });
  await new Promise((done) => site.listen(0, '127.0.0.1', done));
  t.after(() => site.close());

  const folders = await temporaryFolders(t);
  const project = hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' }).ok;
  const studio = await openStudio(t, folders);
  await studio.run(
    `const frame = document.createElement('iframe');
     frame.src = arguments[0] + '/frame';
     frame.onload = () => { window.floodFrameLoaded = true; };
     document.body.append(frame);`,
    [`http://127.0.0.1:${site.address().port}`],
  );
  await studio.waitFor('return window.floodFrameLoaded', 'the frame to load');

  // While the frame posts, a later start of the program is handed over to the window as usual.
  const startedAt = Date.now();
  const flood = studio.run(`document.querySelector('iframe').contentWindow.postMessage('go', '*')`);
  const handOvers = [];
  do {
    const handOverStart = Date.now();
    assert.equal(secondStart(folders, []).status, 0);
    handOvers.push(Date.now() - handOverStart);
    // The frame's report comes to this process's server.
    await new Promise((done) => setTimeout(done, 100));
  } while (!reports.some((url) => url.startsWith('/posted')) && Date.now() - startedAt < 120000);
  await flood;

  assert.deepEqual(reports, ['/posted?0'], 'the frame found no handler to post to');
  assert.doesNotMatch(studio.output, /refused a message to the bridge/, 'nothing of the frame reached the program');
  assert.ok(Math.max(...handOvers) < 10000, `a hand-over took ${Math.max(...handOvers)} ms`);

  // Our own page still saves a chapter of several megabytes.
  const paragraph = 'The tide came in over the salt flats and the bells of Saltgate rang for the drowned. ';
  const content = chapterDocument(...Array.from({ length: 800 }, () => paragraph.repeat(80)));
  assert.ok(content.length > 5_000_000);
  const chapterId = project.chapters[0].id;
  const saved = await postToBridge(studio, { id: 930001, cmd: 'save_chapter', args: { projectId: project.id, chapterId, content, wordCount: 1_024_000 } }, { waitMs: 60000 });
  assert.deepEqual(saved, { ok: null });
  const file = join(folders.env.XDG_DATA_HOME, identifier, 'penmar/projects', project.id, 'chapters', `${chapterId}.lexical`);
  assert.equal(readFileSync(file, 'utf8'), content);
});
