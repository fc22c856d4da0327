import { useRef, useState, type KeyboardEvent } from 'react';

import { flushOpenChapter } from '../editor/openChapterSync';
import { useDialogFocus } from '../shell/useDialogFocus';
import { useProjectStore } from '../shell/useProjectStore';
import BouncingDots from './BouncingDots';
import type { TextChange } from './findChanges';
import { applyChanges, scanManuscript } from './globalChange';
import { useEscapeKey } from './useEscapeKey';
import { counted, noun } from './wording';

export type GlobalChangeState =
  | { type: 'idle' }
  | { type: 'scanning'; current: number; total: number }
  | { type: 'review' }
  | { type: 'applying'; current: number; total: number }
  | { type: 'done'; applied: number };

const instructionPlaceholder = [
  'Examples:',
  '• Marcus drives a BMW M5, not a Mercedes-AMG. Fix all mentions.',
  "• Elena's eyes are now green, not blue.",
  '• The city is called "New Meridian" now, not "Meridian City".',
].join('\n');

function ProgressBar({ current, total }: { current: number; total: number }) {
  const share = total > 0 ? (current / total) * 100 : 0;
  return (
    <div
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={total}
      aria-valuenow={current}
      className="mx-auto mt-4 h-1.5 w-64 overflow-hidden rounded-full bg-stone-800"
    >
      <div className="h-full bg-amber-500 transition-all" style={{ width: `${share}%` }} />
    </div>
  );
}

function ChangeText({ change }: { change: TextChange }) {
  return (
    <>
      <span className="text-stone-400 line-through">{change.find}</span>
      <span className="text-stone-400">→</span>
      <span className="text-amber-200 light:text-amber-tone">{change.replace}</span>
    </>
  );
}

// Applies a change the writer describes in words to the whole manuscript:
// the AI service proposes the exact phrases chapter by chapter, the writer
// chooses among them, and each chosen one is replaced in every chapter.
export default function GlobalChangeDialog({ onClose }: { onClose: () => void }) {
  const project = useProjectStore((state) => state.activeProject);
  const [state, setState] = useState<GlobalChangeState>({ type: 'idle' });
  const [instruction, setInstruction] = useState('');
  const [proposals, setProposals] = useState<TextChange[]>([]);
  const [deselected, setDeselected] = useState<ReadonlySet<string>>(new Set());
  const cancelled = useRef(false);

  useEscapeKey(() => {
    if (state.type !== 'scanning' && state.type !== 'applying') onClose();
  });
  const dialog = useDialogFocus<HTMLDivElement>();

  // A running scan stops before its next chapter; an apply goes on, and its
  // results are dropped with the dialog.
  function cancel() {
    cancelled.current = true;
    onClose();
  }

  const canScan = project !== null && instruction.trim() !== '';
  const selected = proposals.filter((proposal) => !deselected.has(proposal.find));

  async function scan() {
    if (project === null || instruction.trim() === '') return;
    cancelled.current = false;
    const total = project.chapters.length;
    setState({ type: 'scanning', current: 0, total });
    // The AI service should read what the writer sees, unsaved typing too.
    await flushOpenChapter().catch(() => {});
    const found = await scanManuscript({
      projectId: project.id,
      chapters: project.chapters,
      instruction: instruction.trim(),
      isCancelled: () => cancelled.current,
      onChapter: (current) => setState({ type: 'scanning', current, total }),
    });
    setProposals(found);
    setDeselected(new Set());
    setState({ type: 'review' });
  }

  async function apply() {
    if (project === null) return;
    const chosen = selected;
    setState({ type: 'applying', current: 0, total: chosen.length });
    const applied = await applyChanges({
      projectId: project.id,
      changes: chosen,
      onChange: (current) => setState({ type: 'applying', current, total: chosen.length }),
    });
    setState({ type: 'done', applied });
  }

  function toggle(find: string) {
    setDeselected((current) => {
      const next = new Set(current);
      if (next.has(find)) next.delete(find);
      else next.add(find);
      return next;
    });
  }

  function toggleAll() {
    setDeselected(deselected.size === 0 ? new Set(proposals.map((proposal) => proposal.find)) : new Set());
  }

  function changeInstruction() {
    setProposals([]);
    setState({ type: 'idle' });
  }

  function scanOnModifiedEnter(event: KeyboardEvent<HTMLTextAreaElement>) {
    if (event.key !== 'Enter' || !(event.ctrlKey || event.metaKey)) return;
    event.preventDefault();
    void scan();
  }

  const reviewWithProposals = state.type === 'review' && proposals.length > 0;
  const quietButton = 'rounded-lg px-4 py-2 text-sm text-stone-400 hover:text-stone-200';
  const mainButton =
    'rounded-lg bg-amber-600 light:bg-amber-tone px-4 py-2 text-sm font-medium text-stone-950 hover:brightness-110 disabled:cursor-not-allowed disabled:opacity-40';

  return (
    <div ref={dialog} className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-sm">
      <div
        role="dialog"
        aria-labelledby="global-change-title"
        className="flex max-h-[85vh] w-[560px] max-w-[95vw] flex-col rounded-2xl border border-stone-700 bg-stone-900 shadow-2xl"
      >
        <div className="flex items-center justify-between border-b border-stone-800 px-6 py-4">
          <h2 id="global-change-title" className="flex items-center gap-2 text-base font-semibold text-stone-100">
            <span className="text-amber-400 light:text-amber-tone">✦</span>
            <span>AI Global Change</span>
          </h2>
          <button
            type="button"
            onClick={state.type === 'done' ? onClose : cancel}
            className="text-lg leading-none text-stone-400 hover:text-stone-200"
          >
            ×
          </button>
        </div>

        <div className="min-h-0 flex-1 overflow-y-auto px-6 py-5 text-sm">
          {state.type === 'idle' && (
            <>
              <p className="mb-4 text-stone-400">
                Describe what needs to change across your entire manuscript. The AI will find every relevant phrase and
                show you exactly what it plans to change before touching anything.
              </p>
              <label className="mb-1 block text-xs text-stone-400" htmlFor="global-change-instruction">
                What should change?
              </label>
              <textarea
                id="global-change-instruction"
                autoFocus
                rows={4}
                className="w-full resize-none rounded-lg border border-stone-700 bg-stone-800 px-3 py-2 text-sm text-stone-100 outline-none select-text focus:border-amber-500/60"
                placeholder={instructionPlaceholder}
                value={instruction}
                onChange={(event) => setInstruction(event.target.value)}
                onKeyDown={scanOnModifiedEnter}
              />
              <p className="mt-1 text-xs text-stone-400">⌘↵ to scan</p>
            </>
          )}

          {state.type === 'scanning' && (
            <div className="py-8 text-center">
              <BouncingDots />
              <p className="mt-4 text-stone-200">Scanning manuscript…</p>
              <p className="mt-1 text-xs text-stone-400">{`Chapter ${state.current} of ${state.total}`}</p>
              <ProgressBar current={state.current} total={state.total} />
            </div>
          )}

          {state.type === 'review' && proposals.length === 0 && (
            <div className="py-8 text-center">
              <p className="text-stone-200">No relevant mentions found.</p>
              <p className="mt-1 text-stone-400">
                The AI didn't find any phrases matching your instruction across the manuscript.
              </p>
            </div>
          )}

          {reviewWithProposals && (
            <>
              <div className="mb-3 flex items-center justify-between gap-3">
                <p data-testid="global-change-found" className="text-stone-300">
                  Found <span className="font-semibold text-amber-400 light:text-amber-tone">{proposals.length}</span>
                  {` ${noun(proposals.length, 'phrase')} to change across the manuscript. Deselect any you want to keep.`}
                </p>
                {proposals.length > 1 && (
                  <button type="button" onClick={toggleAll} className="shrink-0 text-xs text-amber-400 light:text-amber-tone hover:underline">
                    {deselected.size === 0 ? 'Deselect all' : 'Select all'}
                  </button>
                )}
              </div>
              <ul className="space-y-1">
                {proposals.map((proposal) => {
                  const on = !deselected.has(proposal.find);
                  return (
                    <li key={proposal.find}>
                      <label
                        data-testid="global-change-row"
                        className={`flex cursor-pointer items-center gap-2 rounded-lg border border-stone-800 px-3 py-2 ${on ? '' : 'opacity-40'}`}
                      >
                        <input
                          type="checkbox"
                          className="accent-amber-500"
                          checked={on}
                          onChange={() => toggle(proposal.find)}
                        />
                        <ChangeText change={proposal} />
                      </label>
                    </li>
                  );
                })}
              </ul>
              <p className="mt-4 text-xs text-amber-500/80 light:text-amber-tone">
                ⚠ Changes apply globally across all chapters. This cannot be undone automatically — make sure you're
                happy before applying.
              </p>
            </>
          )}

          {state.type === 'applying' && (
            <div className="py-8 text-center">
              <BouncingDots />
              <p className="mt-4 text-stone-200">Applying changes…</p>
              <p className="mt-1 text-xs text-stone-400">{`${state.current} of ${state.total} phrases replaced`}</p>
              <ProgressBar current={state.current} total={state.total} />
            </div>
          )}

          {state.type === 'done' && (
            <div data-testid="global-change-done" className="py-6 text-center">
              <p className="text-3xl text-emerald-400 light:text-emerald-tone" aria-hidden="true">
                ✓
              </p>
              <p className="mt-2 text-stone-100">Changes applied</p>
              <p className="mt-1 text-stone-400">{`${counted(state.applied, 'phrase')} replaced throughout the manuscript.`}</p>
              <p className="mt-1 text-xs text-stone-400">Reload any open chapters to see the updated text.</p>
            </div>
          )}
        </div>

        <div className="flex items-center justify-between gap-2 border-t border-stone-800 px-6 py-4">
          <div>
            {reviewWithProposals && (
              <button type="button" onClick={changeInstruction} className="text-sm text-stone-400 hover:text-stone-200">
                ← Change instruction
              </button>
            )}
          </div>
          <div className="flex gap-2">
            {state.type === 'done' && (
              <button type="button" onClick={onClose} className={quietButton}>
                Close
              </button>
            )}
            {(state.type === 'idle' || state.type === 'scanning' || state.type === 'review') && (
              <button type="button" onClick={cancel} className={quietButton}>
                Cancel
              </button>
            )}
            {state.type === 'idle' && (
              <button type="button" onClick={() => void scan()} disabled={!canScan} className={mainButton}>
                Scan Manuscript
              </button>
            )}
            {reviewWithProposals && (
              <button type="button" onClick={() => void apply()} disabled={selected.length === 0} className={mainButton}>
                {`Apply ${counted(selected.length, 'Change')}`}
              </button>
            )}
            {state.type === 'review' && proposals.length === 0 && (
              <button type="button" onClick={onClose} className={mainButton}>
                Close
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
