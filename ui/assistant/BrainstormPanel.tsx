import { useRef, useState, type KeyboardEvent } from 'react';

import { expandPath, generatePaths, type BrainstormPath } from './brainstorm';

const letters = ['A', 'B', 'C'];
const outlineScrollDelayMs = 80;

export function BrainstormPanel() {
  const [situation, setSituation] = useState('');
  const [loading, setLoading] = useState(false);
  const [paths, setPaths] = useState<BrainstormPath[]>([]);
  const [selected, setSelected] = useState<number | null>(null);
  const [expanding, setExpanding] = useState<number | null>(null);
  const [outline, setOutline] = useState('');
  const outlineRef = useRef<HTMLDivElement>(null);
  // The click handlers need the current run state, not the one of the
  // render that made them, so a fast second click cannot start a second run.
  const running = useRef({ generating: false, expanding: false });

  async function generate() {
    if (situation.trim() === '' || running.current.generating) return;
    running.current.generating = true;
    setLoading(true);
    setPaths([]);
    setOutline('');
    setSelected(null);
    try {
      setPaths(await generatePaths(situation));
    } finally {
      running.current.generating = false;
      setLoading(false);
    }
  }

  async function expand(position: number) {
    const path = paths[position];
    if (running.current.expanding || !path) return;
    running.current.expanding = true;
    setSelected(position);
    setExpanding(position);
    setOutline('');
    setTimeout(() => outlineRef.current?.scrollIntoView?.({ behavior: 'smooth' }), outlineScrollDelayMs);
    try {
      await expandPath(situation, path, (text) => setOutline((current) => current + text));
    } finally {
      running.current.expanding = false;
      setExpanding(null);
    }
  }

  function onKeyDown(event: KeyboardEvent<HTMLTextAreaElement>) {
    if (event.key === 'Enter' && (event.metaKey || event.ctrlKey)) {
      event.preventDefault();
      void generate();
    }
  }

  return (
    <div className="flex h-full flex-col gap-3 overflow-y-auto p-3">
      <h3 className="text-xs font-semibold text-stone-300">Plot Brainstorm</h3>
      <textarea
        rows={4}
        value={situation}
        onChange={(event) => setSituation(event.target.value)}
        onKeyDown={onKeyDown}
        placeholder={'Describe your situation… "She found the letter. What happens next?"'}
        className="w-full resize-none rounded bg-stone-900 p-2 text-xs text-stone-100 placeholder:text-stone-600 focus:outline-none focus:ring-1 focus:ring-amber-500/50"
      />
      <button
        type="button"
        onClick={() => void generate()}
        disabled={situation.trim() === '' || loading}
        className="rounded bg-amber-500 light:bg-amber-tone py-1 text-xs font-medium text-stone-950 disabled:cursor-not-allowed disabled:opacity-40"
      >
        {loading ? 'Thinking…' : 'Generate 3 Paths'}
      </button>

      {paths.length === 0 && !loading && (
        <p className="text-center text-[11px] leading-relaxed text-stone-400">
          Describe a story situation and get 3 diverging "what if" paths — each with a full scene outline on click.
        </p>
      )}

      {paths.map((path, position) => (
        <button
          type="button"
          key={position}
          data-testid="brainstorm-path"
          onClick={() => void expand(position)}
          className={`rounded border p-2 text-left ${
            selected === position ? 'border-amber-400/60 bg-amber-400/10' : 'border-stone-800 hover:border-stone-700'
          }`}
        >
          <div className="flex items-baseline gap-2">
            <span className="text-[10px] font-bold text-amber-400 light:text-amber-tone">{letters[position]}</span>
            <span className="text-xs font-medium text-stone-200">{path.title}</span>
          </div>
          <p className="mt-1 text-[11px] leading-relaxed text-stone-400">{path.preview}</p>
          <p className={`mt-1 text-[10px] text-stone-400 ${expanding === position ? 'animate-pulse' : ''}`}>
            {expanding === position ? 'Expanding…' : 'Click to expand →'}
          </p>
        </button>
      ))}

      {outline !== '' && (
        <div ref={outlineRef} data-testid="brainstorm-outline" className="rounded border border-stone-800 bg-stone-900 p-2">
          <p className="mb-1 text-xs font-medium text-amber-400 light:text-amber-tone">{selected !== null ? paths[selected]?.title : ''}</p>
          <p className="whitespace-pre-wrap text-[11px] leading-relaxed text-stone-300">
            {outline}
            {expanding !== null && <span className="animate-pulse">▌</span>}
          </p>
        </div>
      )}
    </div>
  );
}
