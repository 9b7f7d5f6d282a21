// The pages' own frames for a watched screen picture: while someone watches the desk's picture
// (the live view), each window's page is screencast small, only to hear when it drew something
// new; each such frame tells the desk, which moves the picture's generation. The browser sends
// frames only when a page draws, so an unchanged screen costs nothing. A frame that looks as the
// last one did is not news: a screenshot of the page (the desk's picture itself) makes the
// browser draw a frame too, and counting it would take pictures for ever. Once nobody watches,
// the next frame ends the listening.
#include "platform/standin/webview/chromium_host.hpp"

namespace velmoth::platform::chromium {

void ChromiumHost::watch_paints(Window& w) {
  if (w.casting || w.session.empty() || !w.browser->alive || !desk_->paints_watched()) return;
  w.casting = true;
  w.last_cast.clear();
  send(*w.browser, "Page.startScreencast",
       {{"format", "jpeg"}, {"quality", 60}, {"maxWidth", 480}, {"maxHeight", 480}, {"everyNthFrame", 1}},
       w.session);
}

void ChromiumHost::on_screencast_frame(Browser& b, Window& w, const Json& params) {
  send(b, "Page.screencastFrameAck", {{"sessionId", params.value("sessionId", 0)}}, w.session);
  if (desk_->paints_watched()) {
    std::string data = params.value("data", std::string());
    if (data == w.last_cast) return;
    w.last_cast = std::move(data);
    desk_->page_painted(w.handle);
    return;
  }
  w.casting = false;
  send(b, "Page.stopScreencast", Json::object(), w.session);
}

}  // namespace velmoth::platform::chromium
