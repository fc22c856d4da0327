// The shell facilities the account menu, sign-in and update banner use, in the
// shapes they need. The calls themselves live in ./facilities, which speak the
// native side's protocol (facility names, channels); this module only adapts.

import { listen } from './bridge';
import { getCurrent, newUrlEvent } from './facilities/deepLink';
import { openUrl as openWithDesktop } from './facilities/opener';
import { relaunch } from './facilities/process';
import { check, type DownloadEvent, type Update } from './facilities/updater';

export type { DownloadEvent };
export type AvailableUpdate = Update;

// --- Deep links ----------------------------------------------------------------

// The links the program was started with, or null when there were none.
export async function currentDeepLinks(): Promise<unknown> {
  return getCurrent();
}

// Every event carries the links of one later launch as a list of texts. The
// native side sends its events to the page whether or not a listener was
// registered with it, so listening here cannot fail.
export function onNewDeepLinks(handler: (urls: unknown) => void): () => void {
  return listen(newUrlEvent, handler);
}

// --- URL opener ---------------------------------------------------------------

// Opens the address in the writer's default browser; rejects when it cannot.
export async function openUrl(url: string): Promise<void> {
  await openWithDesktop(url);
}

// --- Self-update and restart ------------------------------------------------------

// Resolves with nothing when no newer version is offered.
export async function checkForUpdate(): Promise<AvailableUpdate | null> {
  return check();
}

// Downloads the update and installs it once its signature checks out,
// reporting the download's progress on the way. Rejects on any failure.
export async function downloadAndInstall(update: AvailableUpdate, onEvent: (event: DownloadEvent) => void) {
  await update.downloadAndInstall(onEvent);
}

// Ends the program and starts it again.
export async function restartProgram(): Promise<void> {
  await relaunch();
}
