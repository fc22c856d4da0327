// Downloads in the real window: the program saves files only through its own commands. Nothing a
// frame inside the page answers or asks for is written to the writer's folders.

import assert from 'node:assert/strict';
import { readdir, readFile, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { join, relative } from 'node:path';
import { test } from 'node:test';

import { eventually } from '../e2e/projectFiles.mjs';
import { hostAnswer, openStudio, temporaryFolders } from './studio.mjs';

const timeout = 120000;

// Every file under `folder`, relative to it.
async function filesUnder(folder) {
  const entries = await readdir(folder, { recursive: true, withFileTypes: true });
  return entries.filter((entry) => entry.isFile()).map((entry) => relative(folder, join(entry.parentPath ?? entry.path, entry.name)));
}

test('a frame cannot make the window download a file', { timeout }, async (t) => {
  const requests = [];
  const site = createServer((request, response) => {
    requests.push(request.url);
    switch (request.url) {
      case '/attachment':
        response.setHeader('content-type', 'text/plain');
        response.setHeader('content-disposition', 'attachment; filename="penmar-probe-attachment.txt"');
        response.end('written by a frame');
        return;
      case '/binary':
        response.setHeader('content-type', 'application/x-penmar-probe');
        response.end('bytes no frame can show');
        return;
      case '/link':
        // A frame that asks for a download itself, as a click on a link would.
        response.setHeader('content-type', 'text/html');
        response.end(`<!doctype html><a id="save" href="/attachment" download="penmar-probe-link.txt">save</a>
          <script>document.getElementById('save').click();
            const blob = URL.createObjectURL(new Blob(['from a blob'], { type: 'text/plain' }));
            const link = Object.assign(document.createElement('a'), { href: blob, download: 'penmar-probe-blob.txt' });
            document.body.append(link);
            link.click();
            fetch('/clicked');</script>`);
        return;
      default:
        response.end();
    }
  });
  await new Promise((done) => site.listen(0, '127.0.0.1', done));
  t.after(() => site.close());
  const origin = `http://127.0.0.1:${site.address().port}`;

  const folders = await temporaryFolders(t);
  hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' });
  // A file of the name an attachment asks for lies where a download would go.
  await writeFile(join(folders.home, 'penmar-probe-attachment.txt'), "the writer's own file");
  const studio = await openStudio(t, folders);
  const before = await filesUnder(folders.home);

  await studio.run(
    `for (const path of ['/attachment', '/binary', '/link']) {
       const frame = document.createElement('iframe');
       frame.src = arguments[0] + path;
       document.body.append(frame);
     }`,
    [origin],
  );
  await eventually(() => assert.ok(requests.includes('/clicked'), `the frame asked for its downloads: ${requests}`), {
    timeoutMs: 10000,
    intervalMs: 100,
  });
  // Long enough for a download that was started to write its file.
  await new Promise((done) => setTimeout(done, 3000));

  const written = (await filesUnder(folders.home)).filter((file) => !before.includes(file));
  assert.deepEqual(
    written.filter((file) => /penmar-probe|attachment|binary|Downloads/.test(file)),
    [],
    'no file of the frames was written',
  );
  assert.equal(await readFile(join(folders.home, 'penmar-probe-attachment.txt'), 'utf8'), "the writer's own file");
  assert.match(await studio.url(), /^penmar-app:\/\/localhost\//);
});
