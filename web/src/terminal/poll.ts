// The tab poll's schedule: every 3 s, every 10 s once nothing changed for a minute; only while
// allowed, one poll at a time.
export class TabPoll {
  #timer = 0;
  #running = false;
  #last_change = 0;

  constructor(
    private readonly allowed: () => boolean,
    private readonly poll: () => Promise<boolean>,
    private readonly now: () => number = () => Date.now(),
  ) {}

  /** Polls at once and counts the quiet time from now. */
  restart(): void {
    this.#last_change = this.now();
    this.cancel();
    void this.run();
  }

  /** One poll even when polls are not allowed (an `agents` event while hidden). */
  once(): void {
    void this.run(true);
  }

  cancel(): void {
    clearTimeout(this.#timer);
    this.#timer = 0;
  }

  async run(forced = false): Promise<void> {
    if (this.#running || (!forced && !this.allowed())) return;
    this.#running = true;
    try {
      if (await this.poll().catch(() => false)) this.#last_change = this.now();
    } finally {
      this.#running = false;
    }
    this.cancel();
    if (!this.allowed()) return;
    const quiet = this.now() - this.#last_change >= 60_000;
    this.#timer = window.setTimeout(() => void this.run(), quiet ? 10_000 : 3_000);
  }
}
