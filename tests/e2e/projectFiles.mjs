// Reads the project folders that the host wrote into a test's temporary home,
// so a test can check what reached the disk, not only what the page shows.

import { existsSync } from 'node:fs';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';

// The data folder is named by the build's identifier; a test home holds the
// one this build uses.
export async function projectsFolder(home) {
  const dataHome = join(home, '.local/share');
  for (const entry of await readdir(dataHome).catch(() => [])) {
    const candidate = join(dataHome, entry, 'penmar', 'projects');
    if (existsSync(candidate)) return candidate;
  }
  throw new Error(`No projects folder under ${dataHome}`);
}

export async function projectIds(home) {
  return readdir(await projectsFolder(home));
}

export async function readMeta(home, projectId) {
  return JSON.parse(await readFile(join(await projectsFolder(home), projectId, 'meta.json'), 'utf8'));
}

export async function chapterFileExists(home, projectId, chapterId) {
  return existsSync(join(await projectsFolder(home), projectId, 'chapters', `${chapterId}.lexical`));
}

// The chapters of meta.json as "title:order", in stored sequence.
export async function storedChapters(home, projectId) {
  const meta = await readMeta(home, projectId);
  return meta.chapters.map((chapter) => `${chapter.title}:${chapter.order}`);
}

// Polls until check() stops throwing; the page's writes land a moment after
// what it shows.
export async function eventually(check, { timeoutMs = 5000, intervalMs = 50 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((resolve) => setTimeout(resolve, intervalMs));
    }
  }
}

// The editor's stored form of a chapter, one paragraph per text; an empty text gives an empty
// paragraph.
export function chapterDocument(...paragraphs) {
  return JSON.stringify({
    root: {
      children: paragraphs.map((text) => ({
        children: text === '' ? [] : [{ detail: 0, format: 0, mode: 'normal', style: '', text, type: 'text', version: 1 }],
        direction: 'ltr',
        format: '',
        indent: 0,
        type: 'paragraph',
        version: 1,
        textFormat: 0,
        textStyle: '',
      })),
      direction: 'ltr',
      format: '',
      indent: 0,
      type: 'root',
      version: 1,
    },
  });
}

// Waits until `read` gives a value `accept` takes, or fails after `timeoutMs`.
export async function waitForValue(read, accept, timeoutMs = 10_000) {
  const until = Date.now() + timeoutMs;
  let value;
  while (Date.now() < until) {
    value = await read();
    if (accept(value)) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`gave up waiting; last value: ${JSON.stringify(value)}`);
}
