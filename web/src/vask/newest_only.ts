// One call at a time for a value the user drags (a volume): a value given while a call is away
// waits, and only the newest waiting value is sent when the call ends.
export class NewestOnly<T> {
  private sending = false;
  private waiting: { value: T } | null = null;

  constructor(private readonly send_one: (value: T) => Promise<unknown>) {}

  push(value: T): void {
    this.waiting = { value };
    this.next();
  }

  private next(): void {
    if (this.sending || this.waiting === null) return;
    const { value } = this.waiting;
    this.waiting = null;
    this.sending = true;
    void this.send_one(value)
      .catch(() => {})
      .finally(() => {
        this.sending = false;
        this.next();
      });
  }
}
