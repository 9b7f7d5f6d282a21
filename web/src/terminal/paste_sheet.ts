// The paste sheet: a modal question before a paste that could run commands unintentionally.
export function ask_paste(question: string, preview: string[]): Promise<boolean> {
  return new Promise((resolve) => {
    const backdrop = document.createElement("div");
    backdrop.className = "paste-backdrop";
    const sheet = document.createElement("div");
    sheet.className = "paste-sheet";
    sheet.setAttribute("role", "alertdialog");
    sheet.setAttribute("aria-modal", "true");
    const title = document.createElement("div");
    title.className = "paste-title";
    title.id = "paste-title";
    title.textContent = question;
    sheet.setAttribute("aria-labelledby", title.id);
    const pre = document.createElement("pre");
    pre.className = "paste-preview";
    pre.textContent = preview.join("\n");
    const cancel = document.createElement("button");
    cancel.textContent = "Cancel";
    const paste = document.createElement("button");
    paste.textContent = "Paste";
    paste.className = "primary";
    const row = document.createElement("div");
    row.className = "paste-buttons";
    row.append(cancel, paste);
    sheet.append(title, pre, row);
    backdrop.append(sheet);
    const others = [...document.body.children] as HTMLElement[];
    for (const el of others) el.inert = true;
    document.body.append(backdrop);
    const done = (ok: boolean) => {
      for (const el of others) el.inert = false;
      backdrop.remove();
      resolve(ok);
    };
    cancel.onclick = () => done(false);
    paste.onclick = () => done(true);
    sheet.addEventListener("keydown", (e) => {
      if (e.key === "Escape") {
        e.preventDefault();
        done(false);
      } else if (e.key === "Tab") {
        e.preventDefault();
        (document.activeElement === cancel ? paste : cancel).focus();
      }
    });
    cancel.focus();
  });
}
