import { useEffect, useLayoutEffect, useRef, useState } from 'react';

import { chapterDocumentToText } from '../editor/chapterText';
import { invoke } from '../shell/bridge';
import type { ChapterMeta } from '../shell/types';
import { useProjectStore } from '../shell/useProjectStore';
import { generateChapterBrief } from './generateChapterBrief';

export interface ChapterSummarySectionProps {
  projectId: string;
  genre: string;
  chapter: ChapterMeta;
}

const generationFailed = 'Generation failed — please try again.';

// The keys of the requests of one kind that are on their way.
function useRunningFor() {
  const [running, setRunning] = useState<ReadonlySet<string>>(() => new Set());
  return {
    has: (key: string) => running.has(key),
    start: (key: string) => setRunning((current) => new Set(current).add(key)),
    end: (key: string) =>
      setRunning((current) => {
        const next = new Set(current);
        next.delete(key);
        return next;
      }),
  };
}

// The Bible tab's summary of the open chapter: the stored brief, editable by
// hand, or made afresh by the AI service from the chapter as last saved.
//
// The writer may open another chapter or project while a brief or a save is
// on its way; the section then shows the other chapter. Such an answer
// belongs to the chapter it was asked for: a brief is stored with that
// chapter alone, and nothing of it (text, error, flags) reaches the box of
// the chapter now shown.
export function ChapterSummarySection({ projectId, genre, chapter }: ChapterSummarySectionProps) {
  const saveChapterSummary = useProjectStore((state) => state.saveChapterSummary);
  const stored = chapter.summary ?? '';
  const shownKey = JSON.stringify([projectId, chapter.id]);
  const [text, setText] = useState(stored);
  const [edited, setEdited] = useState(false);
  // The chapters whose brief or save is running, so that each flag shows
  // under its own chapter, however often the writer moves between them.
  const generatingFor = useRunningFor();
  const savingFor = useRunningFor();
  const [error, setError] = useState<string | null>(null);
  const generating = generatingFor.has(shownKey);
  const saving = savingFor.has(shownKey);

  // Read by answers when they arrive, to know whether their chapter is still
  // the one shown.
  const shownNow = useRef(shownKey);
  useLayoutEffect(() => {
    shownNow.current = shownKey;
  }, [shownKey]);

  // Another chapter, or a brief stored by someone else (autosave, the cork
  // board), replaces what the box holds.
  useEffect(() => {
    setText(stored);
    setEdited(false);
    setError(null);
  }, [shownKey, stored]);

  async function generate() {
    const askedFor = shownKey;
    const stillShown = () => shownNow.current === askedFor;
    generatingFor.start(askedFor);
    setError(null);
    try {
      const documentText = (await invoke('load_chapter', { projectId, chapterId: chapter.id })) as string;
      const plainText = chapterDocumentToText(documentText);
      if (plainText.trim() === '') {
        if (stillShown()) setError('Chapter has no content to summarise yet.');
        return;
      }
      const brief = await generateChapterBrief({ title: chapter.title, genre, text: plainText });
      // An answer without text would erase the stored summary; it counts as
      // a failed generation instead and leaves everything as it was.
      if (brief === '') throw new Error('The AI service answered without a brief');
      if (stillShown()) setText(brief);
      await saveChapterSummary(chapter.id, brief, projectId);
      if (stillShown()) setEdited(false);
    } catch (failure) {
      console.error('[Summary]', failure);
      if (stillShown()) setError(generationFailed);
    } finally {
      generatingFor.end(askedFor);
    }
  }

  async function save() {
    const savedFor = shownKey;
    savingFor.start(savedFor);
    try {
      await saveChapterSummary(chapter.id, text, projectId);
      if (shownNow.current === savedFor) setEdited(false);
    } catch {
      // The edit and its Save button stay for another try.
    } finally {
      savingFor.end(savedFor);
    }
  }

  return (
    <section className="flex flex-col gap-2 border-t border-stone-800 px-3 py-3">
      <div className="flex items-center justify-between">
        <span className="text-[10px] font-semibold tracking-wider text-stone-400 uppercase">Chapter Summary</span>
        <button
          type="button"
          disabled={generating}
          onClick={() => void generate()}
          className="text-[10px] text-amber-400 light:text-amber-tone hover:underline disabled:cursor-not-allowed disabled:opacity-50"
        >
          {generating ? 'Generating…' : '✦ AI Generate'}
        </button>
      </div>
      {error !== null && <p className="text-[11px] text-red-400 light:text-red-tone">{error}</p>}
      <textarea
        rows={4}
        value={text}
        placeholder="No summary yet — click AI Generate or write one manually."
        onChange={(event) => {
          setText(event.target.value);
          setEdited(true);
        }}
        className="w-full resize-none rounded-md border border-stone-800 bg-stone-900 px-2 py-1.5 text-xs leading-relaxed text-stone-300 placeholder:text-stone-600 focus:border-stone-600 focus:outline-none"
      />
      {edited && (
        <button
          type="button"
          disabled={saving}
          onClick={() => void save()}
          className="w-full rounded-md bg-amber-500/90 light:bg-amber-tone py-1.5 text-xs font-medium text-stone-950 hover:brightness-110 disabled:cursor-not-allowed disabled:opacity-50"
        >
          {saving ? 'Saving…' : 'Save'}
        </button>
      )}
    </section>
  );
}
