import { useEffect, useRef, useState } from 'react';

import { useDialogFocus } from '../shell/useDialogFocus';
import { clampGoal, maxGoal, minGoal } from './sprintProgress';

export interface SprintSetupDialogProps {
  onStart: (goal: number) => void;
  onCancel: () => void;
}

// Asks for the sprint's word goal.
export default function SprintSetupDialog({ onStart, onCancel }: SprintSetupDialogProps) {
  const [field, setField] = useState('500');
  const input = useRef<HTMLInputElement>(null);
  const dialog = useDialogFocus<HTMLDivElement>();

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);

  const start = () => onStart(clampGoal(field));

  return (
    <div ref={dialog} className="pointer-events-auto fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-sm">
      <div role="dialog" aria-labelledby="sprint-setup-title" className="w-80 rounded-2xl border border-stone-700 bg-stone-900 p-6 text-stone-200 shadow-2xl">
        <h2 id="sprint-setup-title" className="mb-1 text-lg font-semibold">
          Sprint Mode
        </h2>
        <p className="mb-4 text-sm text-stone-400">Set a word goal, then write without distraction.</p>
        <label htmlFor="sprint-goal" className="mb-1 block text-xs text-stone-400">
          Word count goal
        </label>
        <input
          id="sprint-goal"
          ref={input}
          type="number"
          min={minGoal}
          max={maxGoal}
          value={field}
          onChange={(event) => setField(event.target.value)}
          onKeyDown={(event) => {
            if (event.key !== 'Enter') return;
            // The sprint hands the focus to the chapter at once; the key
            // must not go on to break the chapter's paragraph there.
            event.preventDefault();
            start();
          }}
          className="mb-5 w-full rounded-lg border border-stone-700 bg-stone-800 px-3 py-2 text-stone-100 focus:border-amber-500 focus:outline-none"
        />
        <div className="flex justify-end gap-2">
          <button type="button" onClick={onCancel} className="rounded-lg px-3 py-1.5 text-sm text-stone-400 hover:text-stone-200">
            Cancel
          </button>
          <button type="button" onClick={start} className="rounded-lg bg-amber-500 light:bg-amber-tone px-3 py-1.5 text-sm font-medium text-stone-950 hover:brightness-110">
            Start Sprint
          </button>
        </div>
      </div>
    </div>
  );
}
