import { runContinuityCheck } from './runContinuityCheck';
import { useContinuityStore, visibleFindings, type Contradiction, type Severity } from './useContinuityStore';

// Tints of the family's middle step and text drawn towards the theme's text
// colour, so that each severity reads on the dark and on the light panel.
const severityStyles: Record<Severity, { card: string; badge: string }> = {
  high: { card: 'border-red-500/40 bg-red-500/10', badge: 'bg-red-500/15 text-red-300 light:text-red-tone' },
  medium: { card: 'border-amber-500/40 bg-amber-500/10', badge: 'bg-amber-500/15 text-amber-300 light:text-amber-tone' },
  low: { card: 'border-stone-700 bg-stone-900/60', badge: 'bg-stone-800 text-stone-300' },
};

// The service's fields are not checked; anything that is not a text is shown
// as its text form rather than breaking the panel.
function shown(value: unknown): string {
  if (value === undefined || value === null) return '';
  return typeof value === 'string' ? value : typeof value === 'object' ? JSON.stringify(value) : String(value);
}

export function ContradictionCard({ finding }: { finding: Contradiction & { severity: Severity } }) {
  const style = severityStyles[finding.severity];
  return (
    <div data-testid="contradiction" data-severity={finding.severity} className={`rounded-lg border p-2.5 text-[11px] ${style.card}`}>
      <div className="flex items-center gap-1.5">
        <span className={`rounded px-1 py-px text-[9px] font-semibold ${style.badge}`}>{finding.severity.toUpperCase()}</span>
        <span className="truncate font-bold text-stone-200">{shown(finding.entityName)}</span>
      </div>
      <div className="mt-1 text-[9px] tracking-wider text-stone-400 uppercase">{finding.chapterTitle}</div>
      <p className="mt-1.5 leading-snug text-stone-400">{`Fact: ${shown(finding.fact)}`}</p>
      <p className="mt-0.5 leading-snug text-stone-300">{`Found: ${shown(finding.contradiction)}`}</p>
    </div>
  );
}

// The Bible tab's continuity check of the whole project against its world.
export function ContinuitySection({ projectId }: { projectId: string }) {
  const contradictions = useContinuityStore((state) => state.contradictions);
  const isChecking = useContinuityStore((state) => state.isChecking);
  const progress = useContinuityStore((state) => state.progress);
  const lastChecked = useContinuityStore((state) => state.lastChecked);
  const findings = visibleFindings(contradictions);

  return (
    <section className="flex flex-col gap-2 border-t border-stone-800 px-3 py-3">
      <div className="flex items-center justify-between">
        <span className="text-[10px] font-semibold tracking-wider text-stone-400 uppercase">Continuity</span>
        {lastChecked !== null && !isChecking && <span className="text-[10px] text-stone-400">{`last: ${lastChecked}`}</span>}
      </div>
      <button
        type="button"
        disabled={isChecking}
        onClick={() => void runContinuityCheck(projectId)}
        className="flex w-full items-center justify-center gap-1.5 rounded-md border border-stone-700 py-1.5 text-xs text-stone-300 hover:border-stone-500 disabled:cursor-not-allowed disabled:opacity-60"
      >
        {isChecking ? (
          <>
            <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-amber-400" />
            Checking…
          </>
        ) : (
          'Check Continuity'
        )}
      </button>
      {progress !== '' && <p className="text-[11px] text-stone-400 italic">{progress}</p>}
      {contradictions.length > 0 && (
        <div className="flex flex-col gap-1.5">
          {findings.map((finding, index) => (
            <ContradictionCard key={index} finding={finding} />
          ))}
        </div>
      )}
      {/* Only a check that ended clean, with every chapter read, may say so:
          an outcome line means some or all of the book went unchecked. */}
      {!isChecking && lastChecked !== null && progress === '' && contradictions.length === 0 && (
        <p className="text-[11px] text-stone-400">No contradictions found.</p>
      )}
    </section>
  );
}
