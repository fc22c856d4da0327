import { useEffect, useState } from 'react';

import { invoke } from '../shell/bridge';

interface ChapterText {
  id: string;
  title: string;
  text: string;
}

// The saved plain text of one chapter, fetched when the project or the
// chapter changes and not again after edits. Null without a chapter, when
// the chapter has no entry, or when the chapters cannot be read. An answer
// for a chapter the writer has already left is dropped.
export function useChapterText(projectId: string | null, chapterId: string | null): { text: string | null; loading: boolean } {
  const [text, setText] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);

  useEffect(() => {
    if (projectId === null || chapterId === null) {
      setText(null);
      setLoading(false);
      return;
    }
    let current = true;
    setLoading(true);
    invoke('load_all_chapters', { projectId })
      .then(
        (chapters) => (chapters as ChapterText[]).find((chapter) => chapter.id === chapterId)?.text ?? null,
        () => null,
      )
      .then((found) => {
        if (!current) return;
        setText(found);
        setLoading(false);
      });
    return () => {
      current = false;
    };
  }, [projectId, chapterId]);

  return { text, loading };
}

// The entities a chapter names: a plain, case-blind substring test, so a
// name inside a longer word counts too. Without a chapter text (or with an
// empty one) every entity counts.
export function entitiesInChapter<T extends { name: string }>(entities: readonly T[], chapterText: string | null): T[] {
  if (chapterText === null || chapterText === '') return [...entities];
  const text = chapterText.toLowerCase();
  return entities.filter((entity) => text.includes(entity.name.toLowerCase()));
}
