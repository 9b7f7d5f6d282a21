// The city field of the weather button: it takes the button's place, filled with the stored city
// (`weather_city`), brings the vask window forward (`focus_top`), and is focused with its text
// selected. Enter saves the trimmed text, when not empty, with `set_weather_city` (its answer
// is not waited on: a success brings "wx-city"); Escape and leaving the field cancel. Enter and
// Escape while text is being composed belong to the composition.
import type { VaskContext } from "./context";
import { el } from "./dom";

export interface CityField {
  /** Opens the field in the button's place. */
  open(): Promise<void>;
  readonly input: HTMLInputElement;
}

export function mount_city_field(ctx: VaskContext, button: HTMLElement): CityField {
  const input = el("input", "city");
  input.type = "text";
  input.setAttribute("aria-label", "Weather city");
  input.placeholder = "City";
  input.spellcheck = false;
  input.hidden = true;
  button.after(input);
  let opening = 0;

  function close(): void {
    opening += 1;
    if (input.hidden) return;
    input.hidden = true;
    button.style.visibility = "";
    ctx.lay_out();
  }

  input.addEventListener("keydown", (e) => {
    if (e.isComposing) return;
    if (e.key === "Enter") {
      e.preventDefault();
      const city = input.value.trim();
      close();
      if (city) void ctx.call("set_weather_city", { city }).catch(() => {});
    } else if (e.key === "Escape") {
      // The field's Escape, not the vask's.
      e.preventDefault();
      e.stopPropagation();
      close();
    }
  });
  input.addEventListener("blur", () => close());

  button.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    void open();
  });

  async function open(): Promise<void> {
    const mine = ++opening;
    let city = "";
    try {
      const v = await ctx.call("weather_city");
      city = typeof v === "string" ? v : "";
    } catch {
      // An empty field still takes a city.
    }
    if (mine !== opening) return;
    input.value = city;
    // Hidden in place: the header keeps its layout while the field lies over it.
    button.style.visibility = "hidden";
    input.hidden = false;
    ctx.lay_out();
    await ctx.call("focus_top").catch(() => {});
    if (mine !== opening || input.hidden) return;
    input.focus();
    input.select();
  }

  return { open, input };
}
