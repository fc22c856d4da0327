// The two long runs of AI Global Change: the scan, which asks the AI service
// about every chapter in turn, and the apply, which replaces each chosen
// phrase in every chapter.

import { chapterDocumentToText } from '../editor/chapterText';
import { withOpenChapterSaved } from '../editor/openChapterSync';
import { invoke } from '../shell/bridge';
import { sortedByOrder, type ChapterMeta } from '../shell/types';
import { findChanges, type TextChange } from './findChanges';
import type { ReplaceSummary } from './replaceTypes';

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

export interface ApplyOutcome {
  // Proposals whose replace changed at least one occurrence.
  applied: number;
  // Occurrences replaced by all of them together.
  occurrences: number;
  // Proposals whose replace answered but found nothing left to change.
  unchanged: TextChange[];
}

// Replaces each change in every chapter, one after another, without regard
// to letter case. A replace that fails is skipped. The open chapter is saved
// before and read again after, so the editor neither overwrites the changes
// nor keeps showing the old wording.
export async function applyChanges({
  projectId,
  changes,
  onChange,
}: {
  projectId: string;
  changes: readonly TextChange[];
  // The position, from 1, of the change being applied.
  onChange: (current: number) => void;
}): Promise<ApplyOutcome> {
  const outcome: ApplyOutcome = { applied: 0, occurrences: 0, unchanged: [] };
  try {
    await withOpenChapterSaved(async () => {
      for (const [index, change] of changes.entries()) {
        onChange(index + 1);
        try {
          const summary = (await invoke('global_replace', {
            projectId,
            find: change.find,
            replace: change.replace,
            caseSensitive: false,
          })) as ReplaceSummary;
          if (summary.occurrences_replaced > 0) {
            outcome.applied += 1;
            outcome.occurrences += summary.occurrences_replaced;
          } else {
            outcome.unchanged.push(change);
          }
        } catch {
          // Skipped and not counted; what earlier changes replaced stays.
        }
      }
    });
  } catch (error) {
    // Only the save of the open chapter can get here: nothing was replaced.
    console.error('[GlobalChange] apply error:', error);
  }
  return outcome;
}
