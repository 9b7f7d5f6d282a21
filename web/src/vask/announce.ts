// Announcements to screen readers through the page's live region, each under a key: a key is
// announced once, however often its text is asked for again.
const KEEP_KEYS = 500;

export function make_announcer(say: (text: string) => void): (key: string, text: string) => void {
  const said = new Set<string>();
  return (key, text) => {
    if (said.has(key)) return;
    if (said.size >= KEEP_KEYS) said.clear();
    said.add(key);
    say(text);
  };
}
