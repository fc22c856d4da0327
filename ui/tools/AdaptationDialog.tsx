import { useEffect, useMemo, useRef, useState } from 'react';

import { chapterDocumentToText } from '../editor/chapterText';
import { flushOpenChapter } from '../editor/openChapterSync';
import { invoke } from '../shell/bridge';
import { SelectField } from '../shell/SelectField';
import { sortedByOrder, type ChapterMeta } from '../shell/types';
import { useDialogFocus } from '../shell/useDialogFocus';
import { useProjectStore } from '../shell/useProjectStore';
import { useWorldStore } from '../world/useWorldStore';
import {
  adaptationFormats,
  generateAdaptation,
  relationshipsByName,
  type AdaptationFormat,
  type AdaptationScope,
} from './adaptation';
import BouncingDots from './BouncingDots';
import { useEscapeKey } from './useEscapeKey';
import { noun } from './wording';

const copiedForMs = 2000;
const failureLine = 'Generation failed. Please try again.';

function initialChapterId(): string {
  const { activeProject, activeChapterId } = useProjectStore.getState();
  return activeChapterId ?? sortedByOrder(activeProject?.chapters ?? [])[0]?.id ?? '';
}

// The plain text of every chapter, by id. A chapter that fails to load counts
// as empty.
async function loadChapterTexts(projectId: string, chapters: readonly ChapterMeta[]): Promise<Map<string, string>> {
  // The texts should include what the writer typed a moment ago.
  await flushOpenChapter().catch(() => {});
  const texts = await Promise.all(
    chapters.map((chapter) =>
      invoke('load_chapter', { projectId, chapterId: chapter.id }).then(
        (document) => chapterDocumentToText(typeof document === 'string' ? document : ''),
        () => '',
      ),
    ),
  );
  return new Map(chapters.map((chapter, index) => [chapter.id, texts[index]]));
}

// Turns one chapter or the whole story into a screenplay, a webtoon script or
// platform blurbs with one AI request; the result is shown to copy, and
// nothing is saved.
export default function AdaptationDialog({ onClose }: { onClose: () => void }) {
  const project = useProjectStore((state) => state.activeProject);
  const projectId = project?.id ?? null;
  const chapters = useMemo(() => sortedByOrder(project?.chapters ?? []), [project]);

  const [format, setFormat] = useState<AdaptationFormat>('screenplay');
  const [scope, setScope] = useState<AdaptationScope>('chapter');
  const [selectedChapterId, setSelectedChapterId] = useState(initialChapterId);
  const [generating, setGenerating] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [chapterTexts, setChapterTexts] = useState<ReadonlyMap<string, string>>(new Map());
  const [loadingTexts, setLoadingTexts] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEscapeKey(() => {
    if (!generating) onClose();
  });
  const dialog = useDialogFocus<HTMLDivElement>();

  // The texts are those of the moment the dialog opened or the project
  // changed; an answer for a project that is no longer open is dropped.
  useEffect(() => {
    const { activeProject, activeChapterId } = useProjectStore.getState();
    if (activeProject === null) {
      setChapterTexts(new Map());
      setLoadingTexts(false);
      return;
    }
    const ordered = sortedByOrder(activeProject.chapters);
    setSelectedChapterId((current) =>
      ordered.some((chapter) => chapter.id === current) ? current : (activeChapterId ?? ordered[0]?.id ?? ''),
    );
    if (ordered.length === 0) {
      setChapterTexts(new Map());
      setLoadingTexts(false);
      return;
    }
    let current = true;
    setLoadingTexts(true);
    void loadChapterTexts(activeProject.id, ordered).then((texts) => {
      if (!current) return;
      setChapterTexts(texts);
      setLoadingTexts(false);
    });
    return () => {
      current = false;
    };
  }, [projectId]);

  useEffect(() => {
    setResult(null);
    setError(null);
  }, [format, scope, selectedChapterId]);

  useEffect(
    () => () => {
      if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    },
    [],
  );

  const formatEntry = adaptationFormats.find((entry) => entry.key === format)!;
  const label = formatEntry.label;
  const selectedChapter = chapters.find((chapter) => chapter.id === selectedChapterId) ?? null;
  const inScope = scope === 'story' ? chapters : selectedChapter !== null ? [selectedChapter] : [];
  const canGenerate = !generating && !loadingTexts && project !== null && chapters.length > 0 && inScope.length > 0;
  const showResult = result !== null && result !== '' && !generating;

  async function generate() {
    if (!canGenerate || project === null) return;
    setGenerating(true);
    setResult(null);
    setError(null);
    setCopied(false);
    const { entities, relationships } = useWorldStore.getState();
    try {
      const text = await generateAdaptation({
        format,
        title: project.title,
        genre: project.genre,
        chapters: inScope.map((chapter) => ({
          title: chapter.title,
          word_count: chapter.word_count,
          text: chapterTexts.get(chapter.id) ?? '',
          summary: chapter.summary,
        })),
        entities: entities.map(({ name, entity_type, description }) => ({ name, entity_type, description })),
        relationships: relationshipsByName(entities, relationships),
      });
      setResult(text === '' ? null : text);
    } catch (reason) {
      console.error('[AdaptationDialog] generation failed:', reason);
      setError(failureLine);
    } finally {
      setGenerating(false);
    }
  }

  function copyAll() {
    if (result === null) return;
    navigator.clipboard.writeText(result).then(
      () => {
        setCopied(true);
        if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
        copiedTimer.current = setTimeout(() => setCopied(false), copiedForMs);
      },
      () => {},
    );
  }

  const optionButton = (chosen: boolean) =>
    `rounded-lg border px-3 py-2 text-left ${
      chosen ? 'border-amber-500 bg-amber-500/10 text-amber-300 light:text-amber-tone' : 'border-stone-700 text-stone-300 hover:border-stone-500'
    }`;
  const sectionLabel = 'mb-1.5 block text-xs font-medium tracking-wide text-stone-400 uppercase';
  const storyWords = chapters.reduce((sum, chapter) => sum + chapter.word_count, 0);

  const options = (
    <div className="space-y-4">
      <div>
        <span className={sectionLabel}>Format</span>
        <div className={showResult ? 'grid gap-2' : 'grid grid-cols-3 gap-2'}>
          {adaptationFormats.map((entry) => (
            <button
              key={entry.key}
              type="button"
              aria-pressed={entry.key === format}
              onClick={() => {
                if (!generating) setFormat(entry.key);
              }}
              className={optionButton(entry.key === format)}
            >
              <span className="block text-sm font-semibold">{entry.label}</span>
              <span className="block text-xs">{entry.description}</span>
            </button>
          ))}
        </div>
      </div>

      {project === null && <p className="text-sm text-stone-400">Open a project first.</p>}
      {project !== null && chapters.length === 0 && <p className="text-sm text-stone-400">Add chapters to your project first.</p>}

      {project !== null && chapters.length > 0 && (
        <div>
          <span className={sectionLabel}>Scope</span>
          <div className="mb-2 grid grid-cols-2 gap-2">
            {(
              [
                ['chapter', 'Single Chapter'],
                ['story', 'Full Story'],
              ] as const
            ).map(([key, name]) => (
              <button
                key={key}
                type="button"
                aria-pressed={scope === key}
                onClick={() => {
                  if (!generating) setScope(key);
                }}
                className={`${optionButton(scope === key)} text-center text-sm`}
              >
                {name}
              </button>
            ))}
          </div>
          {scope === 'chapter' && (
            <SelectField
              aria-label="Chapter"
              className="w-full rounded-lg border border-stone-700 bg-stone-800 px-3 py-2 text-sm text-stone-100 outline-none"
              value={selectedChapterId}
              onChange={(event) => {
                if (!generating) setSelectedChapterId(event.target.value);
              }}
            >
              {selectedChapter === null && <option value={selectedChapterId} hidden />}
              {chapters.map((chapter) => (
                <option key={chapter.id} value={chapter.id}>
                  {chapter.title}
                </option>
              ))}
            </SelectField>
          )}
          <p data-testid="adaptation-scope-size" className="mt-1.5 text-xs text-stone-400">
            {scope === 'story'
              ? `${chapters.length} chapters · ${storyWords.toLocaleString()} words`
              : selectedChapter !== null
                ? `${selectedChapter.word_count.toLocaleString()} words`
                : 'Select a chapter'}
          </p>
          {loadingTexts && <p className="mt-1.5 animate-pulse text-xs text-stone-400">Loading chapters…</p>}
        </div>
      )}

      {error !== null && (
        <div role="alert" className="rounded-lg border border-red-500/40 bg-red-500/10 px-3 py-2 text-sm text-red-300 light:text-red-tone">
          {error}
        </div>
      )}
    </div>
  );

  return (
    <div ref={dialog} className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-sm">
      <div
        role="dialog"
        aria-labelledby="adaptation-title"
        className={`flex flex-col rounded-2xl border border-stone-700 bg-stone-900 shadow-2xl ${
          showResult ? 'h-[min(90vh,820px)] w-[min(95vw,1200px)]' : 'max-h-[88vh] w-[min(95vw,600px)]'
        }`}
      >
        <div className="flex items-start justify-between border-b border-stone-800 px-6 py-4">
          <div>
            <h2 id="adaptation-title" className="text-base font-semibold text-stone-100">
              Adaptation Agents
            </h2>
            <p className="text-xs text-stone-400">Transform your manuscript into other formats</p>
          </div>
          <button type="button" onClick={onClose} className="text-lg leading-none text-stone-400 hover:text-stone-200">
            ×
          </button>
        </div>

        {showResult ? (
          <div className="flex min-h-0 flex-1 gap-5 p-6">
            <div className="w-64 shrink-0 space-y-4 overflow-y-auto">
              {options}
              <button
                type="button"
                onClick={() => void generate()}
                disabled={!canGenerate}
                className="w-full rounded-lg border border-amber-500 px-4 py-2 text-sm text-amber-300 light:text-amber-tone hover:bg-amber-500/10 disabled:cursor-not-allowed disabled:opacity-40"
              >
                ↺ Regenerate
              </button>
            </div>
            <div className="flex min-w-0 flex-1 flex-col">
              <div className="mb-2 flex items-center justify-between gap-3">
                <h3 className="truncate text-sm font-semibold text-stone-200">
                  {scope === 'chapter' && selectedChapter !== null ? `${label} — ${selectedChapter.title}` : `Generated ${label}`}
                </h3>
                <button type="button" onClick={copyAll} className="shrink-0 text-xs text-amber-400 light:text-amber-tone hover:underline">
                  {copied ? '✓ Copied!' : 'Copy all'}
                </button>
              </div>
              <textarea
                readOnly
                aria-label="Adaptation"
                value={result ?? ''}
                className="min-h-0 flex-1 resize-none rounded-lg border border-stone-800 bg-stone-950 p-4 font-mono text-xs leading-relaxed text-stone-200 outline-none select-text"
              />
            </div>
          </div>
        ) : (
          <>
            <div className="min-h-0 flex-1 overflow-y-auto px-6 py-5">
              {options}
              <div className="mt-5 text-center text-sm">
                {generating ? (
                  <div className="py-4">
                    <BouncingDots />
                    <p className="mt-3 text-stone-200">{`Generating ${label.toLowerCase()}…`}</p>
                    <p className="mt-1 text-xs text-stone-400">
                      {scope === 'story' ? 'This may take 30–60 seconds' : 'This may take 10–20 seconds'}
                    </p>
                  </div>
                ) : (
                  canGenerate && (
                    <p className="text-stone-400">
                      {scope === 'story'
                        ? `Ready to adapt your full manuscript into a ${label.toLowerCase()}.`
                        : `Ready to adapt "${selectedChapter?.title ?? 'this chapter'}" into a ${label.toLowerCase()}.`}
                    </p>
                  )
                )}
              </div>
            </div>
            <div className="flex items-center justify-between gap-2 border-t border-stone-800 px-6 py-4">
              <span className="text-xs text-stone-400">
                {project !== null
                  ? `${chapters.length} ${noun(chapters.length, 'chapter')} · ${project.genre}`
                  : 'No project open'}
              </span>
              <div className="flex gap-2">
                <button type="button" onClick={onClose} className="rounded-lg px-4 py-2 text-sm text-stone-400 hover:text-stone-200">
                  Close
                </button>
                <button
                  type="button"
                  onClick={() => void generate()}
                  disabled={!canGenerate}
                  className="rounded-lg bg-amber-600 light:bg-amber-tone px-4 py-2 text-sm font-medium text-stone-950 hover:brightness-110 disabled:cursor-not-allowed disabled:opacity-40"
                >
                  {generating ? 'Generating…' : 'Generate'}
                </button>
              </div>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
