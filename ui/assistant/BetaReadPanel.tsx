import { Link, Timer, TriangleAlert, Zap, type LucideIcon } from 'lucide-react';
import { useRef, useState } from 'react';

import { requestEditorialReport, type EditorialIssue, type EditorialReport } from './editorialReport';
import { useProjectStore } from '../shell/useProjectStore';
import { useWorldStore } from '../world/useWorldStore';

export const betaReadFailure = 'Beta read failed. Make sure your story has chapters and entities.';

// Each issue type's sign (warning, stopwatch, lightning; a link for any other
// type), drawn from the page's icon set: the window's fonts lack some of
// these symbols and would show an empty box.
const issueSigns: Record<string, LucideIcon> = {
  dead_branch: TriangleAlert,
  pacing: Timer,
  consistency: Zap,
};

function IssueSign({ type }: { type: string }) {
  const Sign = Object.hasOwn(issueSigns, type) ? issueSigns[type] : Link;
  return (
    <span data-testid="beta-issue-sign" className="self-center text-stone-300">
      <Sign size={12} aria-hidden="true" />
    </span>
  );
}

function scoreColour(score: number): string {
  if (score >= 75) return 'text-green-400 light:text-green-tone';
  if (score >= 50) return 'text-amber-400 light:text-amber-tone';
  return 'text-red-400 light:text-red-tone';
}

function issueColours(severity: string): string {
  if (severity === 'high') return 'border-red-500/40 bg-red-500/10';
  if (severity === 'medium') return 'border-amber-500/40 bg-amber-500/10';
  return 'border-stone-700 bg-stone-900';
}

function IssueCard({ issue }: { issue: EditorialIssue }) {
  return (
    <div data-testid="beta-issue" className={`rounded border p-2 ${issueColours(String(issue.severity))}`}>
      <div className="flex items-baseline gap-1.5">
        <IssueSign type={String(issue.type)} />
        <span className="flex-1 text-xs font-medium text-stone-200">{String(issue.title ?? '')}</span>
        <span className="text-[9px] font-semibold text-stone-400">{String(issue.severity ?? '').toUpperCase()}</span>
      </div>
      <p className="mt-1 text-[11px] leading-relaxed text-stone-400">{String(issue.detail ?? '')}</p>
      {issue.chapter && <p className="mt-1 text-[10px] text-stone-400">{String(issue.chapter)}</p>}
    </div>
  );
}

function Report({ report }: { report: EditorialReport }) {
  return (
    <div className="space-y-3" data-testid="beta-report">
      <div className="flex items-start gap-3">
        <span data-testid="beta-score" className={`text-3xl font-bold tabular-nums ${scoreColour(report.overall_score)}`}>
          {String(report.overall_score)}
        </span>
        <div>
          <p className="text-[10px] uppercase tracking-wide text-stone-400">Overall Score</p>
          <p className="text-[11px] leading-relaxed text-stone-300">{String(report.summary ?? '')}</p>
        </div>
      </div>
      {report.issues.length > 0 && (
        <div className="space-y-1.5">
          <h4 className="text-xs font-semibold text-stone-300">Issues ({report.issues.length})</h4>
          {report.issues.map((issue, index) => (
            <IssueCard key={index} issue={issue} />
          ))}
        </div>
      )}
      {report.strengths.length > 0 && (
        <div className="space-y-1">
          <h4 className="text-xs font-semibold text-stone-300">Strengths</h4>
          {report.strengths.map((strength, index) => (
            <p key={index} className="text-[11px] text-stone-400">
              <span className="text-green-400 light:text-green-tone">✓</span> {String(strength)}
            </p>
          ))}
        </div>
      )}
      {report.suggestions.length > 0 && (
        <div className="space-y-1">
          <h4 className="text-xs font-semibold text-stone-300">Suggestions</h4>
          {report.suggestions.map((suggestion, index) => (
            <p key={index} className="text-[11px] text-stone-400">
              <span className="text-amber-400 light:text-amber-tone">→</span> {String(suggestion)}
            </p>
          ))}
        </div>
      )}
    </div>
  );
}

export function BetaReadPanel() {
  const project = useProjectStore((state) => state.activeProject);
  const [report, setReport] = useState<EditorialReport | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Read by the click handler, which may run again before a re-render.
  const runningNow = useRef(false);
  const hasChapters = (project?.chapters.length ?? 0) > 0;

  async function run() {
    const open = useProjectStore.getState().activeProject;
    if (runningNow.current || !open) return;
    runningNow.current = true;
    setRunning(true);
    setError(null);
    try {
      const { entities, relationships } = useWorldStore.getState();
      const names = new Map<string, string>();
      for (const entity of entities) if (!names.has(entity.id)) names.set(entity.id, entity.name);
      const nameOf = (id: string) => names.get(id) ?? id;
      setReport(
        await requestEditorialReport({
          title: open.title,
          genre: open.genre,
          chapters: open.chapters,
          entities,
          relationships: relationships.map((relation) => ({
            source: nameOf(relation.source),
            target: nameOf(relation.target),
            label: relation.label,
          })),
        }),
      );
    } catch (failure) {
      console.error('[BetaRead]', failure);
      setError(betaReadFailure);
    } finally {
      runningNow.current = false;
      setRunning(false);
    }
  }

  return (
    <div className="flex h-full flex-col">
      <div className="flex-1 space-y-3 overflow-y-auto p-3">
        <p className="text-[11px] leading-relaxed text-stone-400">
          Analyses your story for plot holes, pacing issues, underdeveloped relationships, and consistency problems.
        </p>
        {!project && <p className="text-xs text-stone-400">Open a project to run a beta read.</p>}
        {project && !hasChapters && (
          <p className="text-xs text-stone-400">Add some chapters first — the beta reader needs content to analyse.</p>
        )}
        {error && (
          <p role="alert" className="rounded border border-red-500/40 bg-red-500/10 p-2 text-xs text-red-300 light:text-red-tone">
            {error}
          </p>
        )}
        {running && (
          <div className="animate-pulse space-y-2" data-testid="beta-placeholder">
            {[0, 1, 2, 3, 4].map((block) => (
              <div key={block} className="h-8 rounded bg-stone-800" />
            ))}
          </div>
        )}
        {report && !running && <Report report={report} />}
      </div>
      <div className="border-t border-stone-800 p-2">
        <button
          type="button"
          onClick={() => void run()}
          disabled={running || !project || !hasChapters}
          className="w-full rounded bg-amber-500 light:bg-amber-tone py-1 text-xs font-medium text-stone-950 disabled:cursor-not-allowed disabled:opacity-40"
        >
          {running ? 'Reading your manuscript…' : report ? 'Re-run Beta Read' : 'Run Beta Read'}
        </button>
      </div>
    </div>
  );
}
