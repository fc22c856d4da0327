// Listening to the native side's events through the shell's event facility,
// as the page's facilities expect: the call resolves once the native side has
// registered the listener, and from then on every event reaches the handler.

import { invoke, listen } from '../bridge';

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

let nextHandlerId = 1;

export async function listenEvent<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const id = (await invoke('plugin:event|listen', {
    event,
    target: { kind: 'Any' },
    handler: nextHandlerId++,
  })) as number;
  const stop = listen(event, (payload) => handler({ event, id, payload: payload as T }));
  return () => {
    stop();
    invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
  };
}
