// The two long runs of AI Global Change: the scan, which asks the AI service
// about every chapter in turn, and the apply, which replaces each chosen
// phrase in every chapter.

import { chapterDocumentToText } from '../editor/chapterText';
import { withOpenChapterSaved } from '../editor/openChapterSync';
import { invoke } from '../shell/bridge';
import { sortedByOrder, type ChapterMeta } from '../shell/types';
import { findChanges, type TextChange } from './findChanges';

export interface ScanRequest {
  projectId: string;
  chapters: readonly ChapterMeta[];
  // Already trimmed.
  instruction: string;
  // Read before each chapter; once true, no further chapter is sent.
  isCancelled: () => boolean;
  // The position, from 1, of the chapter being examined.
  onChapter: (current: number) => void;
}

// The proposals of every chapter, in the order their `find` texts were first
// proposed. A phrase proposed again keeps its first replacement. A chapter
// that fails to load or whose request fails is skipped.
export async function scanManuscript({ projectId, chapters, instruction, isCancelled, onChapter }: ScanRequest): Promise<TextChange[]> {
  const proposals = new Map<string, string>();
  const ordered = sortedByOrder(chapters);
  for (const [index, chapter] of ordered.entries()) {
    if (isCancelled()) break;
    onChapter(index + 1);
    try {
      const document = await invoke('load_chapter', { projectId, chapterId: chapter.id });
      if (typeof document !== 'string' || document === '') continue;
      const chapterText = chapterDocumentToText(document);
      if (chapterText.trim() === '') continue;
      for (const change of await findChanges({ chapterText, instruction })) {
        if (!proposals.has(change.find)) proposals.set(change.find, change.replace);
      }
    } catch {
      // The chapter is skipped; its proposals so far stay.
    }
  }
  return Array.from(proposals, ([find, replace]) => ({ find, replace }));
}

// Replaces each change in every chapter, one after another, without regard
// to letter case, and answers how many of the replaces answered. A replace
// that answered counts even when it found nothing left to change, since an
// earlier change may already have rewritten its phrase; one that fails is
// skipped and not counted.
// The open chapter is saved before and read again after, so the editor
// neither overwrites the changes nor keeps showing the old wording. When it
// cannot be saved nothing is replaced, and the count stays 0.
export async function applyChanges({
  projectId,
  changes,
  onChange,
}: {
  projectId: string;
  changes: readonly TextChange[];
  // The position, from 1, of the change being applied.
  onChange: (current: number) => void;
}): Promise<number> {
  let applied = 0;
  await withOpenChapterSaved(async () => {
    for (const [index, change] of changes.entries()) {
      onChange(index + 1);
      try {
        await invoke('global_replace', { projectId, find: change.find, replace: change.replace, caseSensitive: false });
        applied += 1;
      } catch {
        // Skipped; what earlier changes replaced stays.
      }
    }
  }).catch(() => {
    // Only the save of the open chapter can fail here, before any replace;
    // the writer's typing stays in the editor and its own save reports it.
  });
  return applied;
}
