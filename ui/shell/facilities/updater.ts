// Self-update: asking for a newer version and installing it, with the
// download's progress reported while it runs.

import { Channel, invoke } from '../bridge';

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

interface UpdateDescription {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: Record<string, unknown>;

  constructor(description: UpdateDescription) {
    this.rid = description.rid;
    this.currentVersion = description.currentVersion;
    this.version = description.version;
    this.date = description.date;
    this.body = description.body;
    this.rawJson = description.rawJson;
  }

  // Downloads the update, checks its signature and installs it; resolves once
  // it is installed. The program runs on as it is until it is restarted.
  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent);
    try {
      await invoke('plugin:updater|download_and_install', { rid: this.rid, onEvent: channel.id });
    } finally {
      channel.close();
    }
  }
}

// The update the service offers, or null when it offers nothing newer.
export async function check(): Promise<Update | null> {
  const description = (await invoke('plugin:updater|check', {})) as UpdateDescription | null;
  return description ? new Update(description) : null;
}
