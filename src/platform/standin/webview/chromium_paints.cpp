// The pages' own frames for a watched screen picture: while someone watches the desk's picture
// (the live view), each window's page is screencast at a few pixels, only to hear when it drew
// a new frame; each frame tells the desk, which moves the picture's generation. The browser
// sends frames only when a page draws, so an unchanged screen costs nothing; once nobody
// watches, the next frame ends the listening.
#include "platform/standin/webview/chromium_host.hpp"

namespace velmoth::platform::chromium {

void ChromiumHost::watch_paints(Window& w) {
  if (w.casting || w.session.empty() || !w.browser->alive || !desk_->paints_watched()) return;
  w.casting = true;
  send(*w.browser, "Page.startScreencast",
       {{"format", "jpeg"}, {"quality", 10}, {"maxWidth", 16}, {"maxHeight", 16}, {"everyNthFrame", 1}},
       w.session);
}

void ChromiumHost::on_screencast_frame(Browser& b, Window& w, const Json& params) {
  send(b, "Page.screencastFrameAck", {{"sessionId", params.value("sessionId", 0)}}, w.session);
  if (desk_->paints_watched()) {
    desk_->page_painted(w.handle);
    return;
  }
  w.casting = false;
  send(b, "Page.stopScreencast", Json::object(), w.session);
}

}  // namespace velmoth::platform::chromium
