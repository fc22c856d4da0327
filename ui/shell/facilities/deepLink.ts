// Links of the program's URL scheme: the one the program was started with,
// and the ones later starts hand over to the running program.

import { invoke } from '../bridge';
import { listenEvent, type UnlistenFn } from './event';

export const newUrlEvent = 'deep-link://new-url';

// The link the first start was given (as a one-element list), or null.
export async function getCurrent(): Promise<string[] | null> {
  return (await invoke('plugin:deep-link|get_current')) as string[] | null;
}

// Calls `handler` with the links of every later start, in command-line order.
export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listenEvent<string[]>(newUrlEvent, (event) => handler(event.payload));
}
