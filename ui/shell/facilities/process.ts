// Process control.

import { invoke } from '../bridge';

// Ends the program and starts it again. When the restart happens the call
// never comes back; it rejects when the restart fails.
export async function relaunch(): Promise<void> {
  await invoke('plugin:process|restart');
}
