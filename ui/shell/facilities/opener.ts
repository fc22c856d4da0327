// Handing addresses and files to the user's desktop.

import { invoke } from '../bridge';

// Opens a web, mail or telephone address in the user's default application;
// rejects with "Not allowed to open url <url>" for any other address.
export async function openUrl(url: string | URL): Promise<void> {
  await invoke('plugin:opener|open_url', { url: String(url) });
}

// Shows the file (or files) selected in the file manager.
export async function revealItemInDir(path: string | string[]): Promise<void> {
  await invoke('plugin:opener|reveal_item_in_dir', { paths: Array.isArray(path) ? path : [path] });
}
