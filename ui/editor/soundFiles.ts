// The window's media player only plays web, file and object (blob:) addresses,
// never one of the page's own scheme. So a sound file is fetched from the
// page's address once and played from an object address of its bytes, which
// every engine plays.
export class SoundFiles {
  private readonly loaded = new Map<string, Promise<string>>();
  private readonly made: string[] = [];
  private released = false;

  // The object address of `file` (a page path such as "/audio/rain.mp3");
  // rejects when the file cannot be fetched, and a later call tries again.
  address(file: string): Promise<string> {
    const url = new URL(file, window.location.href).href;
    let pending = this.loaded.get(url);
    if (!pending) {
      pending = this.fetch(url);
      pending.catch(() => this.loaded.delete(url));
      this.loaded.set(url, pending);
    }
    return pending;
  }

  // Frees every object address made; the addresses must no longer be played.
  release(): void {
    this.released = true;
    for (const address of this.made) URL.revokeObjectURL(address);
    this.made.length = 0;
    this.loaded.clear();
  }

  private async fetch(url: string): Promise<string> {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
    const bytes = await response.blob();
    if (this.released) throw new Error('The sound player has closed');
    const address = URL.createObjectURL(bytes);
    this.made.push(address);
    return address;
  }
}
