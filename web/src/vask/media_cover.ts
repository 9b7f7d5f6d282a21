// The now-playing cover: a card of its own in the cards row with the track's cover art (without
// art, a tinted square with a note mark), the title, the artist, the player and the play button,
// while the widget list shows the view and a session plays. It follows the media card's session;
// its button plays and pauses as the card's does.
import { view_shown, widgets_of } from "../shared/models/widgets";
import type { MediaCard } from "./cards/media";
import type { VaskContext, VaskModule } from "./context";
import { button, el, view_shell } from "./dom";
import { icon } from "./icons";

export function mount_media_cover(ctx: VaskContext, cards: HTMLElement, media: MediaCard): VaskModule {
  const card = view_shell("section", "card mcover", "media/large/cover", cards);
  const art = el("div", "mcart");
  const words = el("div", "mcwords");
  const title = el("div", "mctitle");
  const artist = el("div", "mcartist");
  const app = el("div", "mcapp");
  const play = button("mcplay", "Resume", "play");
  play.addEventListener("click", () => media.play_pause());
  words.append(title, artist, app);
  card.append(art, words, play);

  function draw(): void {
    const s = media.state();
    const was = card.hidden;
    card.hidden = !s || !view_shown(widgets_of({ ...ctx.config() }), "media", "large", "cover");
    if (s) {
      const url = media.art();
      art.replaceChildren(url ? Object.assign(el("img"), { src: url, alt: "" }) : el("span", "mcnote", "♪"));
      art.classList.toggle("none", !url);
      title.textContent = s.title;
      artist.textContent = s.artist;
      app.textContent = s.app;
      play.replaceChildren(icon(s.playing ? "pause" : "play"));
      play.setAttribute("aria-label", s.playing ? "Pause" : "Resume");
      play.title = s.playing ? "Pause" : "Resume";
      play.disabled = !s.toggle;
      card.setAttribute("aria-label", `Now playing: ${s.title}${s.artist ? ` by ${s.artist}` : ""}`);
    }
    if (was !== card.hidden) ctx.lay_out();
  }
  media.follow(draw);
  return { on_config: draw };
}
