import { useProjectStore } from '../shell/useProjectStore';
import { sprintProgress } from './sprintProgress';

export interface SprintProgressBarProps {
  goal: number;
  startWords: number;
  visible: boolean;
  onExit: () => void;
}

// A thin bar across the top of the window: the words written since the
// sprint began against its goal. The count moves when autosave stores the
// chapter's new word count.
export default function SprintProgressBar({ goal, startWords, visible, onExit }: SprintProgressBarProps) {
  const currentWords = useProjectStore((state) => {
    const chapter = state.activeProject?.chapters.find((entry) => entry.id === state.activeChapterId);
    return chapter?.word_count ?? 0;
  });
  const { written, fraction, reached } = sprintProgress(currentWords, startWords, goal);

  return (
    <div
      data-testid="sprint-progress"
      className={`fixed inset-x-0 top-0 transition-opacity duration-300 ${visible ? 'pointer-events-auto opacity-100' : 'pointer-events-none opacity-0'}`}
    >
      <div className="h-[2px] w-full bg-stone-800">
        <div
          data-testid="sprint-progress-fill"
          className={`h-full transition-[width] duration-700 ${reached ? 'bg-emerald-500' : 'bg-amber-500'}`}
          style={{ width: `${fraction * 100}%` }}
        />
      </div>
      <div className="flex items-center justify-between bg-stone-950/70 px-4 py-1.5 text-xs backdrop-blur">
        {reached ? (
          <span data-testid="sprint-count" className="text-emerald-400 light:text-emerald-tone">
            Goal reached! Keep going…
          </span>
        ) : (
          <span data-testid="sprint-count" className="text-stone-400">
            <span className={written > 0 ? 'text-stone-200' : undefined}>{written.toLocaleString()}</span>
            {' / '}
            {goal.toLocaleString()}
            {' words'}
          </span>
        )}
        <button type="button" onClick={onExit} className="whitespace-pre text-stone-400 hover:text-stone-200">
          {'Exit Sprint  ·  Esc'}
        </button>
      </div>
    </div>
  );
}
