/**
 * Sends a window's placement to native code only when it differs from the last one sent. A
 * failed send, or `forget()` (the window's scale changed), makes the next placement go out
 * whatever it holds.
 */
export interface PlacementSender<A> {
  send(args: A): void;
  forget(): void;
}

export function placement_sender<A>(deliver: (args: A) => Promise<unknown>): PlacementSender<A> {
  let last_sent = "";
  return {
    send(args: A) {
      const text = JSON.stringify(args);
      if (text === last_sent) return;
      last_sent = text;
      deliver(args).catch(() => {
        last_sent = "";
      });
    },
    forget() {
      last_sent = "";
    },
  };
}
