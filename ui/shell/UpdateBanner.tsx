import { useEffect, useRef, useState } from 'react';

import {
  checkForUpdate,
  downloadAndInstall,
  restartProgram,
  type AvailableUpdate,
  type DownloadEvent,
} from './shellFacilities';

// How long after start the banner asks for an update, so that the check
// never competes with opening the writer's project.
export const updateCheckDelayMs = 8_000;

type Status = 'idle' | 'available' | 'downloading' | 'ready';

export interface DownloadProgress {
  done: number;
  // The size the server announced, or null when it announced none.
  total: number | null;
}

// The whole percentage of the download, or null without a size to measure
// it against (none announced, or 0).
export function downloadPercentage({ done, total }: DownloadProgress): number | null {
  if (!total) return null;
  return Math.round((done / total) * 100);
}

// A bar across the top of the window that offers a newer version once per
// run, downloads and installs it on request and restarts the program. Any
// failure makes it vanish without a word: an update is never urgent enough
// to interrupt writing.
export default function UpdateBanner() {
  const [status, setStatus] = useState<Status>('idle');
  const [update, setUpdate] = useState<AvailableUpdate | null>(null);
  const [progress, setProgress] = useState<DownloadProgress>({ done: 0, total: null });
  const [dismissed, setDismissed] = useState(false);
  const downloadStarted = useRef(false);

  useEffect(() => {
    const timer = setTimeout(() => {
      checkForUpdate().then(
        (found) => {
          if (!found) return;
          setUpdate(found);
          setStatus('available');
        },
        () => {},
      );
    }, updateCheckDelayMs);
    return () => clearTimeout(timer);
  }, []);

  async function updateAndRestart() {
    if (!update || downloadStarted.current) return;
    downloadStarted.current = true;
    setStatus('downloading');
    let received = 0;
    const onEvent = (message: DownloadEvent) => {
      if (message.event === 'Started') {
        setProgress({ done: 0, total: message.data.contentLength ?? null });
      } else if (message.event === 'Progress') {
        received += message.data.chunkLength;
        const done = received;
        setProgress((previous) => ({ ...previous, done }));
      }
    };
    try {
      await downloadAndInstall(update, onEvent);
      setStatus('ready');
      await restartProgram();
    } catch {
      setDismissed(true);
    }
  }

  if (status === 'idle' || dismissed) return null;

  const percentage = downloadPercentage(progress);
  return (
    <div
      role="status"
      className="fixed inset-x-0 top-0 z-[70] flex items-center gap-3 border-b border-stone-700/60 bg-stone-900/95 px-4 py-2.5 text-sm backdrop-blur-sm"
    >
      <div className="absolute inset-x-0 top-0 h-px bg-linear-to-r from-amber-600/60 to-amber-400/60" />
      {status === 'available' && update && (
        <>
          <span className="text-amber-400">↑</span>
          <span className="flex-1 text-stone-300">
            {'Penmar Studio '}
            <span className="font-medium text-amber-400">{`v${update.version}`}</span>
            {' is available'}
          </span>
          <button
            type="button"
            onClick={updateAndRestart}
            className="rounded-md border border-amber-500/30 bg-amber-500/15 px-3 py-1 text-xs font-medium text-amber-300 transition-[color,background-color,border-color] duration-150 ease-[ease] hover:bg-amber-500/25"
          >
            Update &amp; Restart
          </button>
          <button
            type="button"
            aria-label="Dismiss"
            onClick={() => setDismissed(true)}
            className="text-lg leading-none text-stone-500 transition-[color,background-color,border-color] duration-150 ease-[ease] hover:text-stone-300"
          >
            ×
          </button>
        </>
      )}
      {status === 'downloading' && (
        <>
          <span className="animate-pulse text-amber-400">↓</span>
          <span className="whitespace-nowrap text-stone-400">
            {percentage === null ? 'Downloading update…' : `Downloading update… ${percentage}%`}
          </span>
          {progress.total !== null && progress.total > 0 && (
            <div data-testid="update-progress" className="h-1 flex-1 overflow-hidden rounded-full bg-stone-700">
              <div
                className="h-full rounded-full bg-amber-500"
                style={{ width: `${percentage}%`, transition: 'width 200ms' }}
              />
            </div>
          )}
        </>
      )}
      {status === 'ready' && (
        <>
          <span className="text-green-400">✓</span>
          <span className="text-stone-300">Update installed — restarting…</span>
        </>
      )}
    </div>
  );
}
