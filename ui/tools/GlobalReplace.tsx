import { useRef, useState, type KeyboardEvent } from 'react';

import { flushOpenChapter, withOpenChapterSaved } from '../editor/openChapterSync';
import { invoke } from '../shell/bridge';
import { useDialogFocus } from '../shell/useDialogFocus';
import { useProjectStore } from '../shell/useProjectStore';
import type { ReplacePreviewItem, ReplaceSummary } from './replaceTypes';
import { useEscapeKey } from './useEscapeKey';
import { counted } from './wording';

export function previewHeading(rows: readonly ReplacePreviewItem[]): string {
  const total = rows.reduce((sum, row) => sum + row.match_count, 0);
  return `${counted(total, 'match', 'matches')} across ${counted(rows.length, 'chapter')}`;
}

export function replaceResultLine(summary: ReplaceSummary): string {
  return `Replaced ${counted(summary.occurrences_replaced, 'occurrence')} across ${counted(summary.chapters_modified, 'chapter')}.`;
}

// Replaces a text in every chapter of the open project, after an optional
// preview of the matches per chapter. Failures only reach the console.
export default function GlobalReplace({ onClose }: { onClose: () => void }) {
  const projectId = useProjectStore((state) => state.activeProject?.id ?? null);
  const [find, setFind] = useState('');
  const [replacement, setReplacement] = useState('');
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [rows, setRows] = useState<ReplacePreviewItem[]>([]);
  const [previewed, setPreviewed] = useState(false);
  const [previewing, setPreviewing] = useState(false);
  const [replacing, setReplacing] = useState(false);
  const [result, setResult] = useState<ReplaceSummary | null>(null);
  // Numbers the previews. Only the answer to the newest one is shown, and
  // only while the fields are as they were when it was asked: an older
  // answer, or one for text the writer has since changed, would show counts
  // for something else.
  const previewNumber = useRef(0);

  useEscapeKey(onClose);
  const dialog = useDialogFocus<HTMLDivElement>();

  const findIsBlank = find.trim() === '';
  const readyToReplace = !findIsBlank && projectId !== null && !replacing;

  function fieldsChanged() {
    previewNumber.current += 1;
    setRows([]);
    setPreviewed(false);
    setPreviewing(false);
    setResult(null);
  }

  async function preview() {
    if (projectId === null || findIsBlank) return;
    const number = ++previewNumber.current;
    setPreviewing(true);
    // The counts should be those of the text the writer sees, so changes
    // the editor has not saved yet go to disk first. Should that fail, the
    // preview still counts what is on disk.
    await flushOpenChapter().catch(() => {});
    try {
      const answer = (await invoke('preview_global_replace', { projectId, find, caseSensitive })) as ReplacePreviewItem[];
      if (number !== previewNumber.current) return;
      setRows(answer);
      setPreviewed(true);
    } catch (error) {
      console.error('[GlobalReplace] preview error:', error);
    } finally {
      if (number === previewNumber.current) setPreviewing(false);
    }
  }

  async function replaceAll() {
    if (projectId === null || findIsBlank) return;
    setReplacing(true);
    try {
      const summary = (await withOpenChapterSaved(() =>
        invoke('global_replace', { projectId, find, replace: replacement, caseSensitive }),
      )) as ReplaceSummary;
      // A preview still on its way counted the files before the replace.
      previewNumber.current += 1;
      setResult(summary);
      setRows([]);
      setPreviewed(false);
      setPreviewing(false);
    } catch (error) {
      console.error('[GlobalReplace] replace error:', error);
    } finally {
      setReplacing(false);
    }
  }

  function previewOnEnter(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    void preview();
  }

  const field =
    'w-full rounded-lg border border-stone-700 bg-stone-800 px-3 py-2 text-sm text-stone-100 outline-none select-text focus:border-amber-500/60';

  return (
    <div ref={dialog} className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-sm">
      <div
        role="dialog"
        aria-labelledby="global-replace-title"
        className="w-[480px] max-w-[95vw] rounded-2xl border border-stone-700 bg-stone-900 p-6 shadow-2xl"
      >
        <div className="mb-5 flex items-center justify-between">
          <h2 id="global-replace-title" className="text-base font-semibold text-stone-100">
            Find &amp; Replace
          </h2>
          <button
            type="button"
            onClick={onClose}
            className="text-lg leading-none text-stone-400 hover:text-stone-200"
          >
            ×
          </button>
        </div>

        <label className="mb-1 block text-xs text-stone-400" htmlFor="global-replace-find">
          Find
        </label>
        <input
          id="global-replace-find"
          autoFocus
          className={`${field} mb-4`}
          placeholder="Search across all chapters…"
          value={find}
          onChange={(event) => {
            setFind(event.target.value);
            fieldsChanged();
          }}
          onKeyDown={previewOnEnter}
        />
        <label className="mb-1 block text-xs text-stone-400" htmlFor="global-replace-with">
          Replace with
        </label>
        <input
          id="global-replace-with"
          className={`${field} mb-4`}
          placeholder="Replacement text (leave empty to delete)…"
          value={replacement}
          onChange={(event) => {
            setReplacement(event.target.value);
            fieldsChanged();
          }}
          onKeyDown={previewOnEnter}
        />
        <label className="mb-4 flex w-fit cursor-pointer items-center gap-2 text-sm text-stone-300">
          <input
            type="checkbox"
            className="accent-amber-500"
            checked={caseSensitive}
            onChange={(event) => {
              setCaseSensitive(event.target.checked);
              fieldsChanged();
            }}
          />
          Case sensitive
        </label>

        {previewed && (
          <div data-testid="replace-preview" className="mb-4 rounded-lg border border-stone-700 bg-stone-950/60 p-3 text-sm">
            {rows.length === 0 ? (
              <p className="text-stone-400 italic">No matches found.</p>
            ) : (
              <>
                <p className="mb-2 font-medium text-amber-400 light:text-amber-tone">{previewHeading(rows)}</p>
                <ul className="max-h-40 overflow-y-auto">
                  {rows.map((row) => (
                    <li key={row.chapter_id} className="flex justify-between gap-3 py-0.5 text-stone-300">
                      <span className="min-w-0 truncate">{row.chapter_title}</span>
                      <span className="shrink-0 text-stone-400">{`${row.match_count}×`}</span>
                    </li>
                  ))}
                </ul>
              </>
            )}
          </div>
        )}

        {result !== null && (
          <p data-testid="replace-result" className="mb-4 text-sm text-emerald-400 light:text-emerald-tone">
            {replaceResultLine(result)}
          </p>
        )}

        <div className="flex items-center justify-between gap-2">
          <button
            type="button"
            onClick={() => void preview()}
            disabled={findIsBlank || previewing || projectId === null}
            className="rounded-lg border border-stone-700 px-4 py-2 text-sm text-stone-300 hover:border-stone-500 disabled:cursor-not-allowed disabled:opacity-40"
          >
            {previewing ? 'Searching…' : 'Preview'}
          </button>
          <div className="flex gap-2">
            <button type="button" onClick={onClose} className="rounded-lg px-4 py-2 text-sm text-stone-400 hover:text-stone-200">
              Cancel
            </button>
            <button
              type="button"
              onClick={() => void replaceAll()}
              disabled={!readyToReplace || (previewed && rows.length === 0)}
              className="rounded-lg bg-amber-600 light:bg-amber-tone px-4 py-2 text-sm font-medium text-stone-950 hover:brightness-110 disabled:cursor-not-allowed disabled:opacity-40"
            >
              {replacing ? 'Replacing…' : 'Replace All'}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
