// Request interception for a window's page: our origin's paths are served from the page files
// (404 for a path there is none for), everything else is refused, and a main-document
// navigation elsewhere is handed to the program.
#include "base/base64.hpp"
#include "platform/standin/webview/cdp_message.hpp"
#include "platform/standin/webview/chromium_host.hpp"

namespace velmoth::platform::chromium {

// Answers a paused request with a 404 and an empty body; serve and serve_value share it, so an
// unknown token looks to the page just like a missing file.
void ChromiumHost::not_found(Browser& b, const Window& w, const std::string& request_id) {
  send(b, "Fetch.fulfillRequest",
       {{"requestId", request_id},
        {"responseCode", 404},
        {"responseHeaders", Json::array({{{"name", "Content-Type"}, {"value", "text/plain"}}})},
        {"body", ""}},
       w.session);
}

void ChromiumHost::serve(Browser& b, Window& w, const Json& params) {
  const std::string request_id = params.value("requestId", std::string());
  const std::string url = params["request"].value("url", std::string());
  // The closing slash is part of the match, so a longer host name that merely begins with the
  // origin's text is refused.
  const std::string prefix = options_.origin + "/";
  if (url.starts_with(prefix)) {
    std::string path = url.substr(options_.origin.size());
    // The path kept its leading slash above, so "/app.js?v=2#top" becomes "/app.js" here, the form
    // the asset lookup is given.
    if (auto cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
    if (path.starts_with(kValuePath))
      return serve_value(b, w, request_id, std::string_view(path).substr(kValuePath.size()));
    if (path == "/") path = "/index.html";
    std::optional<PageAsset> asset = options_.assets ? options_.assets(path) : std::nullopt;
    if (!asset) return not_found(b, w, request_id);
    Json headers = Json::array({{{"name", "Content-Type"}, {"value", asset->mime}},
                                {{"name", "Cache-Control"}, {"value", "no-store"}}});
    if (asset->mime.starts_with("text/html") && !options_.content_security_policy.empty()) {
      headers.push_back({{"name", "Content-Security-Policy"}, {"value", options_.content_security_policy}});
    }
    send(b, "Fetch.fulfillRequest",
         {{"requestId", request_id},
          {"responseCode", 200},
          {"responseHeaders", std::move(headers)},
          {"body", base64_encode(asset->bytes)}},
         w.session);
    return;
  }
  // An embedded frame's navigation is a Document request too, but its frame id differs from the
  // window's target, so it is refused without telling the program.
  const bool main_document = params.value("resourceType", std::string()) == "Document" &&
                             params.value("frameId", std::string()) == w.target;
  send(b, "Fetch.failRequest",
       {{"requestId", request_id}, {"errorReason", main_document ? "Aborted" : "BlockedByClient"}},
       w.session);
  if (main_document && handlers_.on_foreign_navigation) handlers_.on_foreign_navigation(w.spec.label, url);
}

void ChromiumHost::serve_value(Browser& b, Window& w, const std::string& request_id, std::string_view token) {
  const auto value = b.values.find(std::string(token));
  // A token belongs to the session it was stored for: a page in another session gets a 404 and the
  // value stays for its owner.
  if (value == b.values.end() || value->second.session != w.session) return not_found(b, w, request_id);
  // Taken out before the erase destroys the entry. A token works once; a second request for it
  // ends in the 404 above.
  std::shared_ptr<const std::string> body = std::move(value->second.body);
  b.values.erase(value);
  // The body goes as it was prepared (base64), shared with the message rather than copied in.
  std::string head = R"({"id":)" + std::to_string(b.next_id++) +
                     R"(,"method":"Fetch.fulfillRequest","params":{"requestId":)";
  // The head stops right after a colon and goes on with a comma, so this call has to write the
  // quotes around the id itself.
  cdp::append_json_text(head, request_id);
  head +=
      R"(,"responseCode":200,"responseHeaders":[{"name":"Content-Type","value":"application/octet-stream"},)"
      R"({"name":"Cache-Control","value":"no-store"}],"body":")";
  std::string tail = R"("},"sessionId":)";
  cdp::append_json_text(tail, w.session);
  tail += '}';
  b.pipe->send_parts(std::move(head), std::move(body), std::move(tail));
}

}  // namespace velmoth::platform::chromium
