// Re-extracts the story world from every chapter of a project, one chapter
// after another, merging what the AI service finds into the world file.

import { invoke } from '../shell/bridge';
import { extractWorld, mergeArguments } from './extractWorld';

interface ChapterText {
  id: string;
  title: string;
  text: string;
}

export const minimumReindexLength = 50;
export const pauseAfterSkipMs = 800;

export interface ReindexDeps {
  setStatus(status: string): void;
  reload(): Promise<void>;
  pause(ms: number): Promise<void>;
}

// How a failure reads in the notes: a command's error text as it is, an
// error raised on the page as its kind and message.
export function failureText(error: unknown): string {
  return typeof error === 'string' ? error : String(error);
}

// Only an answer of the AI service refusing the request's credentials stops
// the run; every other failure skips that one chapter. The client reports a
// refused request as "AI Worker error <status>: <text>".
export function isCredentialFailure(error: unknown): boolean {
  return error instanceof Error && /^AI Worker error (401|403): /.test(error.message);
}

class CredentialStop extends Error {}

// Resolves with the closing note: "Done — …" after the last chapter, or
// "Error: …" when the chapters cannot be listed or the AI service refuses
// the credentials. Never rejects.
export async function reindexAllChapters(projectId: string, deps: ReindexDeps): Promise<string> {
  try {
    deps.setStatus('Loading chapters…');
    const chapters = (await invoke('load_all_chapters', { projectId })) as ChapterText[];
    const kept = chapters.filter((chapter) => chapter.text.trim().length >= minimumReindexLength);
    let chaptersDone = 0;
    let entitiesFound = 0;

    for (const [index, chapter] of kept.entries()) {
      deps.setStatus(`Extracting "${chapter.title}" (${index + 1}/${kept.length})…`);
      try {
        const result = await extractWorld(chapter.text);
        entitiesFound += result.entities.length;
        if (result.entities.length > 0) {
          await invoke('merge_worldbuilding', { projectId, ...mergeArguments(result) });
        }
        chaptersDone += 1;
      } catch (error) {
        const text = failureText(error);
        console.warn(`[WorldBoard] skipped "${chapter.title}":`, error);
        if (isCredentialFailure(error)) throw new CredentialStop(`API key error on "${chapter.title}": ${text}`);
        deps.setStatus(`Skipped "${chapter.title}" — ${text.slice(0, 60)}`);
        await deps.pause(pauseAfterSkipMs);
      }
    }

    await deps.reload();
    return `Done — ${chaptersDone} chapters, ${entitiesFound} entities found.`;
  } catch (error) {
    return `Error: ${error instanceof Error ? error.message : failureText(error)}`;
  }
}
