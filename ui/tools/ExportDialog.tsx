import { useState } from 'react';

import { flushOpenChapter } from '../editor/openChapterSync';
import { invoke } from '../shell/bridge';
import { revealItemInDir } from '../shell/facilities/opener';
import { useDialogFocus } from '../shell/useDialogFocus';
import { useProjectStore } from '../shell/useProjectStore';
import { useEscapeKey } from './useEscapeKey';

export type ExportFormat = 'epub' | 'docx' | 'pdf';

export const exportFormats: ReadonlyArray<{ id: ExportFormat; label: string; description: string }> = [
  { id: 'epub', label: 'EPUB', description: 'E-readers, Kindle, Apple Books' },
  { id: 'docx', label: 'DOCX', description: 'Microsoft Word, Google Docs' },
  { id: 'pdf', label: 'PDF', description: 'Print-ready, universal' },
];

interface ExportResult {
  path: string;
}

function errorText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

// The file manager shows the exported file; if it cannot, nothing is said.
function revealInFolder(path: string): void {
  revealItemInDir(path).catch(() => {});
}

// Exports chosen chapters of the open project as one EPUB, DOCX or PDF file
// in the writer's Documents folder, and shows where it went or why it failed.
export default function ExportDialog({ onClose }: { onClose: () => void }) {
  const project = useProjectStore((state) => state.activeProject);
  const [format, setFormat] = useState<ExportFormat>('epub');
  const [title, setTitle] = useState(() => useProjectStore.getState().activeProject?.title ?? '');
  const [author, setAuthor] = useState('');
  // Ids in the order they were selected, which is the order they are sent.
  const [selected, setSelected] = useState<string[]>(
    () => useProjectStore.getState().activeProject?.chapters.map((chapter) => chapter.id) ?? [],
  );
  const [exporting, setExporting] = useState(false);
  const [result, setResult] = useState<ExportResult | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEscapeKey(() => {
    if (!exporting) onClose();
  });
  const dialog = useDialogFocus<HTMLDivElement>();

  const chapters = project?.chapters ?? [];
  const allSelected = chapters.length > 0 && selected.length === chapters.length;
  const noneSelected = selected.length === 0;
  const canExport = project !== null && !noneSelected && title.trim() !== '' && !exporting;

  function toggleChapter(id: string) {
    setSelected((current) => (current.includes(id) ? current.filter((each) => each !== id) : [...current, id]));
  }

  function toggleAll() {
    setSelected(allSelected ? [] : chapters.map((chapter) => chapter.id));
  }

  async function exportManuscript() {
    if (project === null || noneSelected || title.trim() === '' || exporting) return;
    setExporting(true);
    setError(null);
    setResult(null);
    try {
      // The file should hold what the writer sees, the last few seconds of
      // typing included; if that cannot be saved, what is on disk goes out.
      await flushOpenChapter().catch(() => {});
      const answer = await invoke('export_project', {
        opts: { project_id: project.id, chapter_ids: selected, title: title.trim(), format, author: author.trim() },
      });
      setResult(answer as ExportResult);
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setExporting(false);
    }
  }

  const field =
    'w-full rounded-lg border border-stone-700 bg-stone-800 px-3 py-2 text-sm text-stone-100 outline-none select-text focus:border-amber-500/60';
  const heading = 'mb-1.5 block text-xs font-medium text-stone-400';

  return (
    <div ref={dialog} className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-sm">
      <div
        role="dialog"
        aria-labelledby="export-title"
        className="flex max-h-[92vh] w-[min(95vw,680px)] flex-col rounded-2xl border border-stone-700 bg-stone-900 shadow-2xl"
      >
        <div className="flex items-center justify-between border-b border-stone-800 px-6 py-4">
          <h2 id="export-title" className="text-base font-semibold text-stone-100">
            Export Manuscript
          </h2>
          <button type="button" onClick={onClose} className="text-lg leading-none text-stone-400 hover:text-stone-200">
            ×
          </button>
        </div>

        <div className="min-h-0 flex-1 space-y-5 overflow-y-auto px-6 py-5">
          <div>
            <span className={heading}>Format</span>
            <div className="grid grid-cols-3 gap-2">
              {exportFormats.map((entry) => {
                const chosen = entry.id === format;
                return (
                  <button
                    key={entry.id}
                    type="button"
                    aria-pressed={chosen}
                    onClick={() => setFormat(entry.id)}
                    className={`rounded-lg border px-3 py-2 text-left ${
                      chosen
                        ? 'border-amber-500 bg-amber-500/10 text-amber-300 light:text-amber-tone'
                        : 'border-stone-700 text-stone-300 hover:border-stone-500'
                    }`}
                  >
                    <span className="block text-sm font-bold">{entry.label}</span>
                    <span className="block text-xs">{entry.description}</span>
                  </button>
                );
              })}
            </div>
          </div>

          <div>
            <label className={heading} htmlFor="export-title-field">
              Title
            </label>
            <input
              id="export-title-field"
              autoFocus
              className={field}
              placeholder="Manuscript title…"
              value={title}
              onChange={(event) => setTitle(event.target.value)}
            />
          </div>

          <div>
            <label className={heading} htmlFor="export-author-field">
              Author
            </label>
            <input
              id="export-author-field"
              className={field}
              placeholder="Author name (optional)…"
              value={author}
              onChange={(event) => setAuthor(event.target.value)}
            />
          </div>

          <div>
            <div className="mb-1.5 flex items-center justify-between">
              <span className="text-xs font-medium text-stone-400">Chapters</span>
              <button type="button" onClick={toggleAll} className="text-xs text-amber-400 light:text-amber-tone hover:underline">
                {allSelected ? 'Deselect all' : 'Select all'}
              </button>
            </div>
            <ul className="max-h-[18rem] overflow-y-auto rounded-lg border border-stone-800">
              {chapters.length === 0 ? (
                <li className="px-3 py-2 text-sm text-stone-400 italic">No chapters</li>
              ) : (
                chapters.map((chapter) => (
                  <li key={chapter.id}>
                    <label
                      data-testid="export-chapter"
                      className="flex cursor-pointer items-center gap-2 px-3 py-1.5 text-sm text-stone-300 hover:bg-stone-800/60"
                    >
                      <input
                        type="checkbox"
                        className="accent-amber-500"
                        checked={selected.includes(chapter.id)}
                        onChange={() => toggleChapter(chapter.id)}
                      />
                      <span className="min-w-0 flex-1 truncate">{chapter.title}</span>
                      <span className="shrink-0 text-xs text-stone-400">{`${chapter.word_count.toLocaleString()} w`}</span>
                    </label>
                  </li>
                ))
              )}
            </ul>
            {noneSelected && <p className="mt-1.5 text-xs text-amber-400 light:text-amber-tone">Select at least one chapter to export.</p>}
          </div>

          {result !== null && (
            <div data-testid="export-result" className="rounded-lg border border-emerald-500/40 bg-emerald-500/10 px-4 py-3">
              <p className="text-sm font-medium text-emerald-300 light:text-emerald-tone">Export complete!</p>
              <p className="mt-1 font-mono text-xs break-all text-emerald-200/80 light:text-emerald-tone select-text">{result.path}</p>
              <button
                type="button"
                onClick={() => revealInFolder(result.path)}
                className="mt-2 text-xs text-emerald-300 light:text-emerald-tone underline"
              >
                Show in folder
              </button>
            </div>
          )}

          {error !== null && (
            <div
              role="alert"
              data-testid="export-error"
              className="rounded-lg border border-red-500/40 bg-red-500/10 px-4 py-3 text-sm break-words text-red-300 light:text-red-tone select-text"
            >
              {error}
            </div>
          )}
        </div>

        {exporting && (
          <div role="progressbar" aria-busy="true" className="h-0.5 w-full overflow-hidden bg-stone-800">
            <div className="h-full w-1/3 animate-pulse bg-amber-500" />
          </div>
        )}
        <div className="flex items-center justify-between gap-2 border-t border-stone-800 px-6 py-4">
          <span className="text-xs text-stone-400">Saved to Documents/Penmar Exports/</span>
          <div className="flex gap-2">
            <button type="button" onClick={onClose} className="rounded-lg px-4 py-2 text-sm text-stone-400 hover:text-stone-200">
              {result !== null ? 'Close' : 'Cancel'}
            </button>
            {result === null && (
              <button
                type="button"
                onClick={() => void exportManuscript()}
                disabled={!canExport}
                className="rounded-lg bg-amber-600 light:bg-amber-tone px-4 py-2 text-sm font-medium text-stone-950 hover:brightness-110 disabled:cursor-not-allowed disabled:opacity-40"
              >
                {exporting ? 'Exporting…' : `Export ${format.toUpperCase()}`}
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
