// What the program makes on disk is the writer's alone: the data folder, the projects and the web
// view's storage (which holds the hosted service's session) are private to the user. And a write
// past the file-size limit fails like any other write instead of ending the program, which also
// takes all the open files its hard limit allows.

import assert from 'node:assert/strict';
import { readdir, readFile, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { identifier, postToBridge, startStudio, studioPath, temporaryFolders } from './studio.mjs';

const timeout = 90000;

async function modeOf(path) {
  return (await stat(path)).mode & 0o7777;
}

test('the program makes its folders 0700 and its files 0600, ignores SIGXFSZ and raises its open-file limit', { timeout }, async (t) => {
  const folders = await temporaryFolders(t);
  // Started as a desktop session starts programs, with a soft limit of 1,024 open files below a
  // higher hard limit (prlimit runs the program in its own process).
  const studio = await startStudio(folders, ['--nofile=1024:4096', studioPath], { program: 'prlimit' });
  await studio.waitFor(
    `return [...document.querySelectorAll('h2')].some((heading) => heading.textContent === 'New Project')`,
    'the page to show the New Project dialog of an empty data folder',
  );

  // SIGXFSZ is signal 25, bit 24 of the mask of ignored signals.
  const status = await readFile(`/proc/${studio.pid}/status`, 'utf8');
  const ignored = BigInt(`0x${status.match(/^SigIgn:\s*([0-9a-f]+)$/m)[1]}`);
  assert.equal((ignored >> 24n) & 1n, 1n, 'SIGXFSZ is ignored');
  const limits = await readFile(`/proc/${studio.pid}/limits`, 'utf8');
  assert.match(limits, /^Max open files +4096 +4096 +files/m, 'the soft limit on open files is raised to the hard one');

  const created = await postToBridge(studio, { id: 900001, cmd: 'create_project', args: { title: 'Mine', genre: '' } });
  assert.ok('ok' in created, JSON.stringify(created));
  await studio.run(`localStorage.setItem('penmar-theme', 'light');`);
  assert.deepEqual(await studio.closeWindow(), { code: 0, signal: null });

  const data = join(folders.env.XDG_DATA_HOME, identifier);
  const project = join(data, 'penmar/projects', created.ok.id);
  const privateFolders = [
    data,
    join(data, 'penmar'),
    join(data, 'penmar/projects'),
    project,
    join(project, 'chapters'),
    join(data, 'webview'),
    join(folders.env.XDG_CACHE_HOME, identifier),
    join(folders.env.XDG_CACHE_HOME, identifier, 'webview'),
  ];
  for (const folder of privateFolders) assert.equal((await modeOf(folder)).toString(8), '700', folder);
  for (const file of [join(project, 'meta.json'), join(project, 'chapters', `${created.ok.chapters[0].id}.lexical`)])
    assert.equal((await modeOf(file)).toString(8), '600', file);
  assert.ok((await readdir(join(data, 'webview'), { recursive: true })).length > 0, 'the page stored its data there');
});
