// The page's calls into the shell's own facilities: deep links, the URL
// opener, self-update and restart. They travel through the same bridge as
// the program's commands, under the facility's "plugin:<facility>|<command>"
// name, and the window's permission table decides whether they run.

import { invoke, listen } from './bridge';

// --- Deep links ----------------------------------------------------------------

// The links the program was started with, or null when there were none.
export async function currentDeepLinks(): Promise<unknown> {
  return invoke('plugin:deep-link|get_current');
}

// Every event carries the links of one later launch as a list of texts. The
// bridge delivers all native events to the page, so listening cannot fail.
export function onNewDeepLinks(handler: (urls: unknown) => void): () => void {
  return listen('deep-link://new-url', handler);
}

// --- URL opener ---------------------------------------------------------------

// Opens the address in the writer's default browser; rejects when it cannot.
export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url });
}

// --- Self-update and restart ------------------------------------------------------

// What the update service offers. `rid` names the update the shell keeps
// for the download that may follow.
export interface AvailableUpdate {
  rid: number;
  version: string;
  currentVersion?: string;
  date?: string | null;
  body?: string | null;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };

// Resolves with nothing when no newer version is offered.
export async function checkForUpdate(): Promise<AvailableUpdate | null> {
  const answer = await invoke('plugin:updater|check', {});
  if (answer === null || answer === undefined) return null;
  return answer as AvailableUpdate;
}

// A channel lets the shell send a call's progress before the call answers.
// The page passes its name with the call; the shell sends each message as a
// native event of that name, in the order it sent them.
let nextChannelId = 1;

function openChannel(onMessage: (message: unknown) => void) {
  const name = `__CHANNEL__:${nextChannelId++}`;
  const stop = listen(name, onMessage);
  return { name, close: stop };
}

// Downloads the update and installs it once its signature checks out,
// reporting the download's progress on the way. Rejects on any failure.
export async function downloadAndInstall(update: AvailableUpdate, onEvent: (event: DownloadEvent) => void) {
  const channel = openChannel((message) => onEvent(message as DownloadEvent));
  try {
    await invoke('plugin:updater|download_and_install', { rid: update.rid, onEvent: channel.name });
  } finally {
    channel.close();
  }
}

// Ends the program and starts it again.
export async function restartProgram(): Promise<void> {
  await invoke('plugin:process|restart');
}
