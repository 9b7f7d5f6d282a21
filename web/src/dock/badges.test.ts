// Badges on the app buttons: matched by app id (of the app or its windows) or by executable path,
// a count ("99+" above 99) or a dot, progress, the label's " unread", and folders' sums.
import { describe, expect, it } from "vitest";
import { mount_app_buttons } from "./app_buttons";
import { badge_words, mount_badges } from "./badges";
import { FakeHost, fresh_page, settle } from "./fake_host";

const code = { name: "Code", path: "C:\\Code.lnk", exe: "C:\\Code\\Code.exe", aumid: "Microsoft.VisualStudioCode" };
const mail = { name: "Mail", path: "C:\\Mail.exe", exe: "C:\\Mail.exe" };
const store = { name: "Store", path: "C:\\Store.lnk", exe: "C:\\Store.exe" };

describe("badges", () => {
  it.each([
    [{ count: 2, dot: false }, "2", "2 unread"],
    [{ count: 150, dot: false }, "99+", "150 unread"],
    [{ dot: true }, "", "unread"],
    [{ dot: false, progress: 0.4 }, "", "40% done"],
  ])("%j shows %j and says %j", (b, shown, said) => expect(badge_words(b)).toEqual({ shown, said }));

  it("are drawn on the buttons they belong to and follow the badges event", async () => {
    const host = new FakeHost();
    host.answers.set("badges_now", { "Microsoft.VisualStudioCode": { count: 2, dot: false } });
    const page = fresh_page(
      {},
      {
        main: [code, mail, { group: "Shop", apps: [store, { ...mail, name: "Mail 2", path: "C:\\Mail2.lnk" }] }],
      },
    );
    const buttons = mount_app_buttons(page);
    mount_badges(page, buttons.row);
    page.render();
    await settle();
    const badge = (name: string) => {
      const b = buttons.row.list().find((x) => x.el.title === name)!.el;
      return { text: b.querySelector(".badge")?.textContent ?? null, label: b.getAttribute("aria-label") };
    };
    expect(badge("Code")).toEqual({ text: "2", label: "Code, 2 unread" });
    expect(badge("Mail")).toEqual({ text: null, label: "Mail" });

    host.fire("badges", {
      "C:\\Mail.exe": { dot: true },
      "Microsoft.VisualStudioCode": { count: 120, dot: false, progress: 0.5 },
    });
    expect(badge("Code")).toEqual({ text: "99+", label: "Code, 120 unread, 50% done" });
    expect(badge("Mail")).toEqual({ text: "", label: "Mail, unread" });
    const folder = buttons.row.list().find((x) => x.entry.group === "Shop")!.el;
    expect(folder.querySelector(".badge")?.classList.contains("dot")).toBe(true);
    expect(buttons.row.list()[0]!.el.querySelector<HTMLElement>(".progress i")?.style.width).toBe("50%");

    // A path key is matched whatever its case, and a folder sums its members'.
    host.fire("badges", { "c:\\STORE.exe": { count: 3, dot: false }, "C:\\Mail.exe": { count: 4, dot: false } });
    expect(folder.querySelector(".badge")?.textContent).toBe("7");
    expect(badge("Mail")).toEqual({ text: "4", label: "Mail, 4 unread" });

    host.fire("badges", {});
    expect(badge("Code")).toEqual({ text: null, label: "Code" });
  });
});
