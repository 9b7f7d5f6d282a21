// The terminal tabs: one emulator and one native session per tab, the tab row, the folder and
// agent state of each tab, and the summary the dock gets (`term-tabs`).
import { FitAddon } from "@xterm/addon-fit";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { Terminal, type ITheme } from "@xterm/xterm";
import { emit } from "../shared/core";
import { TermSession, write_pieces, type Invoke } from "./session";
import { ask_paste } from "./paste_sheet";
import {
  check_paste,
  folder_from_osc,
  folder_from_prompt,
  folder_from_title,
  last_segment,
  path_links,
  resolve_path,
} from "./text_rules";

export type Agent = "claude" | "codex";
export type Dot = "working" | "need" | "done" | null;

export interface Shell {
  key: string;
  name: string;
}

export interface TabRecord {
  id: number;
  agent: Agent | null;
  cwd: string | null;
  shell_cwd: string | null;
  state: string | null;
  doing: string | null;
}

const HINT = "Tab goes to the shell. Press F6 to leave the terminal and move to the tabs.";
const AGENT_NAME: Record<Agent, string> = { claude: "Claude", codex: "Codex" };
const DOT_WORDS: Record<Exclude<Dot, null>, string> = { working: "working", need: "needs you", done: "done" };

export class TermTab {
  readonly session: TermSession;
  readonly term: Terminal;
  readonly fit = new FitAddon();
  readonly panel = document.createElement("div");
  readonly wrap = document.createElement("div");
  readonly button = document.createElement("button");
  readonly close_button = document.createElement("button");
  cwd = "";
  start = "";
  real = false;
  shell: string;
  shell_key: string | null;
  agent: Agent | null;
  dot: Dot = null;
  doing = "";
  since = 0;
  branch = "";
  look = "";
  closed = false;

  constructor(
    invoke: Invoke,
    opts: { shell: Shell; agent: Agent | null; cwd: string; theme: ITheme; sr: boolean; build: number },
  ) {
    this.session = new TermSession(invoke);
    this.shell = opts.shell.name;
    this.shell_key = opts.shell.key || null;
    this.agent = opts.agent;
    this.cwd = this.start = opts.cwd;
    this.term = new Terminal({
      fontFamily: "'JetBrains Mono', 'Cascadia Mono', Consolas, monospace",
      fontSize: 14,
      fontWeight: 400,
      fontWeightBold: 600,
      lineHeight: 1.3,
      letterSpacing: 0,
      cursorBlink: false,
      cursorStyle: "bar",
      cursorWidth: 2,
      cursorInactiveStyle: "outline",
      scrollback: 10000,
      smoothScrollDuration: 120,
      minimumContrastRatio: 4.5,
      theme: opts.theme,
      screenReaderMode: opts.sr,
      allowProposedApi: false,
      drawBoldTextInBrightColors: false,
      windowsPty: { backend: "conpty", buildNumber: opts.build },
    });
  }

  get id(): number {
    return this.session.id;
  }

  get alive(): boolean {
    return this.session.alive;
  }
}

export interface TabsHost {
  invoke: Invoke;
  row: HTMLElement;
  stage: HTMLElement;
  shells(): Shell[];
  theme(): ITheme;
  sr(): boolean;
  build(): number;
  width(): number;
  home(): string;
  set_home(home: string): void;
  announce(text: string): void;
  redraw_strip(): void;
  opened(): void;
  close_window(): void;
  log(msg: string): void;
}

let element_ids = 0;

export class Tabs {
  list: TermTab[] = [];
  active: TermTab | null = null;
  #last_summary = "";

  constructor(private readonly host: TabsHost) {
    host.row.setAttribute("role", "tablist");
    host.row.setAttribute("aria-label", "Tabs");
    host.row.addEventListener("keydown", (e) => this.#row_key(e));
    host.row.addEventListener("wheel", (e) => {
      if (e.deltaY) host.row.scrollLeft += e.deltaY;
    });
  }

  open(opts: { shell?: string | null; agent?: Agent | null } = {}): TermTab {
    const shells = this.host.shells();
    const first = shells[0] ?? { key: "", name: "PowerShell" };
    const shell = shells.find((s) => s.key === opts.shell) ?? first;
    const tab = new TermTab(this.host.invoke, {
      shell: opts.agent ? first : shell,
      agent: opts.agent ?? null,
      cwd: this.active?.cwd ?? "",
      theme: this.host.theme(),
      sr: this.host.sr(),
      build: this.host.build(),
    });
    if (opts.agent) tab.shell_key = null;
    const n = ++element_ids;
    tab.panel.className = "panel";
    tab.panel.id = `col-${n}`;
    tab.panel.setAttribute("role", "tabpanel");
    tab.panel.setAttribute("aria-labelledby", `tab-${n}`);
    tab.wrap.className = "tab";
    tab.button.id = `tab-${n}`;
    tab.button.className = "tab-button";
    tab.button.setAttribute("role", "tab");
    tab.button.setAttribute("aria-controls", tab.panel.id);
    tab.close_button.className = "tab-close";
    tab.close_button.title = "Close tab (Ctrl+Shift+W)";
    tab.close_button.setAttribute("aria-label", "Close tab");
    tab.close_button.textContent = "×";
    tab.close_button.tabIndex = -1;
    tab.wrap.append(tab.button, tab.close_button);
    this.host.row.append(tab.wrap);
    this.host.stage.append(tab.panel);
    this.list.push(tab);
    tab.term.loadAddon(tab.fit);
    tab.term.loadAddon(new WebLinksAddon((_e, url) => void this.host.invoke("open_url", { url }).catch(() => {})));
    tab.term.open(tab.panel);
    tab.term.textarea?.setAttribute("aria-description", HINT);
    this.#wire(tab);
    this.render(tab);
    this.activate(tab);
    void this.start(tab);
    return tab;
  }

  #wire(tab: TermTab): void {
    const { term } = tab;
    tab.button.onclick = () => this.activate(tab);
    tab.close_button.onclick = () => this.close(tab);
    tab.button.addEventListener("auxclick", (e) => {
      if (e.button === 1) this.close(tab);
    });
    term.registerLinkProvider({
      provideLinks: (y, give) => {
        const line = term.buffer.active.getLine(y - 1)?.translateToString(true) ?? "";
        const links = path_links(line).map((l) => ({
          range: { start: { x: l.start + 1, y }, end: { x: l.end, y } },
          text: line.slice(l.start, l.end),
          activate: () => void this.host.invoke("term_reveal", { path: resolve_path(l.path, tab.cwd) }).catch(() => {}),
        }));
        give(links.length ? links : undefined);
      },
    });
    term.parser.registerOscHandler(7, (data) => {
      const f = folder_from_osc(7, data);
      if (f) this.folder(tab, f, false);
      return false;
    });
    term.parser.registerOscHandler(9, (data) => {
      const f = folder_from_osc(9, data);
      if (f) this.folder(tab, f, false);
      return false;
    });
    term.onTitleChange((title) => {
      const f = folder_from_title(title);
      if (f) this.folder(tab, f, false);
    });
    let prompt_timer = 0;
    term.onWriteParsed(() => {
      clearTimeout(prompt_timer);
      prompt_timer = window.setTimeout(() => {
        if (tab.agent || tab.closed) return;
        const b = term.buffer.active;
        const line = b.getLine(b.baseY + b.cursorY)?.translateToString(true) ?? "";
        const f = folder_from_prompt(line);
        if (f) this.folder(tab, f, false);
      }, 300);
    });
    term.onData((data) => tab.session.write(data));
    term.onResize(({ cols, rows }) => tab.session.resize(cols, rows));
    term.onSelectionChange(() => {
      const text = term.getSelection();
      if (text) void navigator.clipboard?.writeText(text).catch(() => {});
    });
    term.attachCustomKeyEventHandler((e) => this.#term_key(tab, e));
    tab.panel.addEventListener(
      "paste",
      (e) => {
        e.preventDefault();
        e.stopPropagation();
        const text = e.clipboardData?.getData("text/plain") ?? "";
        const check = check_paste(text, term.modes.bracketedPasteMode);
        if (check.kind === "none") return;
        if (check.kind === "paste") {
          term.paste(check.text);
          return;
        }
        void ask_paste(check.question, check.preview).then((ok) => {
          if (ok) term.paste(check.text);
          term.focus();
        });
      },
      true,
    );
  }

  #term_key(tab: TermTab, e: KeyboardEvent): boolean {
    if (e.type !== "keydown") return true;
    const ctrl = e.ctrlKey && !e.altKey && !e.metaKey;
    if (e.key === "F6") {
      tab.button.focus();
      return false;
    }
    if (ctrl && !e.shiftKey && (e.key === "v" || e.key === "V")) return false;
    if (ctrl && (e.key === "c" || e.key === "C") && (e.shiftKey || tab.term.hasSelection())) {
      const text = tab.term.getSelection();
      if (text) void navigator.clipboard?.writeText(text).catch(() => {});
      if (!e.shiftKey) tab.term.clearSelection();
      e.preventDefault();
      return false;
    }
    if (ctrl && e.shiftKey && (e.key === "T" || e.key === "t")) {
      e.preventDefault();
      this.open();
      return false;
    }
    if (ctrl && e.shiftKey && (e.key === "W" || e.key === "w")) {
      e.preventDefault();
      this.close(tab);
      return false;
    }
    if (ctrl && e.key === "Tab") {
      e.preventDefault();
      this.step(e.shiftKey ? -1 : 1);
      return false;
    }
    return true;
  }

  #row_key(e: KeyboardEvent): void {
    const at = this.active ? this.list.indexOf(this.active) : -1;
    let to = -1;
    if (e.key === "Delete" && this.active) {
      this.close(this.active);
      this.active?.button.focus();
      e.preventDefault();
      return;
    }
    if (e.key === "ArrowRight" || e.key === "ArrowDown") to = (at + 1) % this.list.length;
    else if (e.key === "ArrowLeft" || e.key === "ArrowUp") to = (at - 1 + this.list.length) % this.list.length;
    else if (e.key === "Home") to = 0;
    else if (e.key === "End") to = this.list.length - 1;
    const tab = this.list[to];
    if (!tab) return;
    e.preventDefault();
    this.activate(tab, false);
    tab.button.focus();
  }

  step(by: number): void {
    if (!this.active || this.list.length < 2) return;
    const at = this.list.indexOf(this.active);
    const tab = this.list[(at + by + this.list.length) % this.list.length];
    if (tab) this.activate(tab);
  }

  async start(tab: TermTab): Promise<void> {
    tab.panel.querySelector(".start-failed")?.remove();
    const had_folder = tab.cwd !== "";
    try {
      const cwd = await tab.session.open(
        {
          cols: tab.term.cols,
          rows: tab.term.rows,
          cwd: tab.cwd || null,
          shell: tab.shell_key,
          agent: tab.agent,
        },
        {
          data: (text, taken) => {
            if (tab.closed) return taken();
            const pieces = write_pieces(text);
            pieces.forEach((piece, i) => tab.term.write(piece, i === pieces.length - 1 ? taken : undefined));
          },
          exit: (code) => this.#exited(tab, code),
        },
      );
      if (!had_folder && !this.host.home()) this.host.set_home(cwd);
      if (!tab.cwd) tab.cwd = cwd;
      if (!tab.start) tab.start = cwd;
      tab.session.resize(tab.term.cols, tab.term.rows);
      if (tab === this.active) {
        this.host.redraw_strip();
        void this.host.invoke("term_active", { id: tab.id }).catch(() => {});
        void this.branch(tab);
      }
      this.host.opened();
    } catch {
      if (!tab.closed) this.#start_failed(tab);
    }
    this.render(tab);
    if (tab.closed && tab.id) void this.host.invoke("term_close", { id: tab.id }).catch(() => {});
  }

  #start_failed(tab: TermTab): void {
    const note = document.createElement("div");
    note.className = "start-failed";
    note.setAttribute("role", "alert");
    const text = document.createElement("span");
    text.textContent = tab.agent ? `${AGENT_NAME[tab.agent]} did not start.` : "The shell did not start.";
    const retry = document.createElement("button");
    retry.textContent = "Try again";
    retry.onclick = () => void this.start(tab);
    note.append(text, retry);
    tab.panel.append(note);
  }

  #exited(tab: TermTab, code: number): void {
    if (tab.closed) return;
    if (code === 0) {
      this.close(tab);
      return;
    }
    tab.term.write(`\r\n\x1b[2m[process exited with code ${code}]\x1b[22m\r\n`);
    this.host.announce(`The shell exited with code ${code}`);
  }

  close(tab: TermTab): void {
    if (tab.closed) return;
    tab.closed = true;
    const at = this.list.indexOf(tab);
    tab.session.close();
    this.list.splice(at, 1);
    tab.term.dispose();
    tab.panel.remove();
    tab.wrap.remove();
    this.send_summary();
    if (!this.list.length) {
      this.active = null;
      this.host.close_window();
      return;
    }
    if (this.active === tab) {
      this.active = null;
      const next = this.list[Math.min(at, this.list.length - 1)];
      if (next) this.activate(next);
    }
  }

  activate(tab: TermTab, focus = true): void {
    this.active = tab;
    for (const t of this.list) {
      const on = t === tab;
      t.panel.hidden = !on;
      t.button.setAttribute("aria-selected", String(on));
      t.button.tabIndex = on ? 0 : -1;
      t.wrap.classList.toggle("active", on);
    }
    this.layout();
    tab.wrap.scrollIntoView({ block: "nearest", inline: "nearest" });
    if (focus) tab.term.focus();
    this.host.redraw_strip();
    void this.branch(tab);
    if (tab.id) void this.host.invoke("term_active", { id: tab.id }).catch(() => {});
  }

  /** Fits the active emulator to its panel, capped at the chosen width. */
  layout(): void {
    const tab = this.active;
    if (!tab) return;
    const width = this.host.width();
    const cell = (
      tab.term as unknown as { _core?: { _renderService?: { dimensions?: { css?: { cell?: { width?: number } } } } } }
    )._core?._renderService?.dimensions?.css?.cell?.width;
    tab.panel.style.maxWidth = width && cell ? `${Math.ceil(width * cell + 14)}px` : "";
    const size = tab.fit.proposeDimensions();
    if (!size || !Number.isFinite(size.cols) || !Number.isFinite(size.rows)) return;
    const cols = width ? Math.min(size.cols, width) : size.cols;
    if (cols !== tab.term.cols || size.rows !== tab.term.rows)
      tab.term.resize(Math.max(cols, 2), Math.max(size.rows, 1));
  }

  folder(tab: TermTab, folder: string, confirmed: boolean): boolean {
    if (!folder || folder === tab.cwd) return false;
    if (!confirmed && tab.real) return false;
    tab.cwd = folder;
    if (confirmed) tab.real = true;
    this.render(tab);
    if (tab === this.active) {
      this.host.redraw_strip();
      void this.branch(tab);
    }
    return true;
  }

  async branch(tab: TermTab): Promise<void> {
    if (tab !== this.active || !tab.cwd) return;
    const norm = (p: string) => p.replace(/\//g, "\\").replace(/\\+$/, "").toLowerCase();
    const inside = norm(tab.cwd) === norm(tab.start) || norm(tab.cwd).startsWith(norm(tab.start) + "\\");
    if (!tab.real && !inside) return;
    try {
      const answer = await this.host.invoke("term_branch", { cwd: tab.cwd });
      const branch = typeof answer === "string" ? answer : "";
      if (branch !== tab.branch) {
        tab.branch = branch;
        if (tab === this.active) this.host.redraw_strip();
      }
    } catch {
      // the strip keeps what it had
    }
  }

  render(tab: TermTab): void {
    const name = tab.cwd ? last_segment(tab.cwd) : tab.agent ? AGENT_NAME[tab.agent] : tab.shell;
    const who = tab.agent ? AGENT_NAME[tab.agent] : tab.shell;
    const look = [tab.agent ?? "", tab.dot ?? "", name, tab.cwd].join("|");
    if (look !== tab.look) {
      tab.look = look;
      tab.button.replaceChildren();
      const icon = document.createElement("span");
      icon.className = `tab-icon ${tab.agent ?? "shell"}`;
      if (tab.dot) {
        const dot = document.createElement("span");
        dot.className = `dot ${tab.dot}`;
        icon.append(dot);
      }
      const label = document.createElement("span");
      label.className = "tab-label";
      label.textContent = name;
      tab.button.append(icon, label);
      tab.button.setAttribute("aria-label", [name, who, tab.dot ? DOT_WORDS[tab.dot] : ""].filter(Boolean).join(", "));
      tab.button.title = tab.cwd ? `${who}, ${tab.cwd}` : who;
      tab.panel.dataset.agent = tab.agent ?? "";
    }
    this.send_summary();
  }

  summary(): unknown[] {
    return this.list
      .filter((t) => t.id)
      .map((t) => ({
        id: t.id,
        name: t.cwd ? last_segment(t.cwd) : "",
        shell: t.shell,
        agent: t.agent,
        dot: t.dot,
        doing: t.doing,
        since: t.since,
      }));
  }

  send_summary(always = false): void {
    const text = JSON.stringify(this.summary());
    if (!always && text === this.#last_summary) return;
    this.#last_summary = text;
    void emit("term-tabs", JSON.parse(text)).catch(() => {});
  }

  /** Takes one tab list; answers whether anything of a tab changed. */
  apply(records: TabRecord[]): boolean {
    let changed = false;
    for (const tab of this.list) {
      const rec = records.find((r) => r.id === tab.id && tab.id);
      if (!rec) continue;
      const dot: Dot =
        !rec.agent || !rec.state ? null : rec.state === "working" ? "working" : rec.doing === "Done" ? "done" : "need";
      const doing = rec.agent ? (rec.doing ?? "") : "";
      const relabel = rec.agent !== tab.agent || dot !== tab.dot || doing !== tab.doing;
      if (dot !== tab.dot) tab.since = Math.floor(Date.now() / 1000);
      tab.agent = rec.agent;
      tab.dot = dot;
      tab.doing = doing;
      const folder = rec.agent && rec.cwd ? rec.cwd : rec.shell_cwd;
      if (folder && this.folder(tab, folder, true)) changed = true;
      if (relabel) {
        changed = true;
        this.render(tab);
        if (tab === this.active) this.host.redraw_strip();
      }
    }
    if (this.active) void this.branch(this.active);
    return changed;
  }

  focus_id(id: unknown): void {
    const tab = this.list.find((t) => t.id && t.id === id);
    if (tab) this.activate(tab);
  }

  set_theme(theme: ITheme): void {
    for (const t of this.list) t.term.options.theme = theme;
  }

  set_sr(on: boolean): void {
    for (const t of this.list) t.term.options.screenReaderMode = on;
  }
}
