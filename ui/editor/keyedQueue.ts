// Runs jobs one at a time per key, in the order they were given. While a job
// of a key runs, only the newest job given for that key waits: an older
// waiting one is dropped, since the newer one carries everything it would
// have written. So for one chapter a newer save can never land before an
// older one, and a burst of saves costs at most two.
export class KeyedQueue<Job> {
  private readonly running = new Set<string>();
  private readonly waiting = new Map<string, Job>();
  private idleWaiters: Array<() => void> = [];
  private readonly keyWaiters = new Map<string, Array<() => void>>();

  // `run` must not reject: a job deals with its own failure.
  constructor(private readonly run: (job: Job, key: string) => Promise<void>) {}

  push(key: string, job: Job): void {
    if (this.running.has(key)) {
      this.waiting.set(key, job);
      return;
    }
    this.start(key, job);
  }

  // Whether a newer job of the key waits behind the running one.
  hasWaiting(key: string): boolean {
    return this.waiting.has(key);
  }

  isIdle(): boolean {
    return this.running.size === 0;
  }

  // Resolves once no job of any key runs or waits.
  whenIdle(): Promise<void> {
    if (this.isIdle()) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  // Resolves once no job of `key` runs or waits.
  whenKeyIdle(key: string): Promise<void> {
    if (!this.running.has(key)) return Promise.resolve();
    return new Promise((resolve) => this.keyWaiters.set(key, [...(this.keyWaiters.get(key) ?? []), resolve]));
  }

  private start(key: string, job: Job): void {
    this.running.add(key);
    void this.run(job, key)
      .catch(() => {})
      .then(() => {
        this.running.delete(key);
        const next = this.waiting.get(key);
        if (next !== undefined) {
          this.waiting.delete(key);
          this.start(key, next);
          return;
        }
        const keyWaiters = this.keyWaiters.get(key) ?? [];
        this.keyWaiters.delete(key);
        for (const resolve of keyWaiters) resolve();
        if (this.isIdle()) {
          const waiters = this.idleWaiters;
          this.idleWaiters = [];
          for (const resolve of waiters) resolve();
        }
      });
  }
}
