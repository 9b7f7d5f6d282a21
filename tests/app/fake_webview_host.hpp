// A web-view host without a browser: windows are records a test sets and reads (visibility,
// minimised, maximised, focus, rectangle, monitor, scale) and whose queries can be made to fail.
// Operations change the record; nothing is sent anywhere and no event is raised.
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/webview.hpp"

namespace velmoth::test {

// All state sits in `windows`, keyed by label; a test may write a record directly or go through
// the interface. Commands look the label up with find() or set() and answer "window not found" for
// an unknown one, while queries that can fail answer "no window". The flags are independent of
// each other and of the rectangle: maximising leaves the size as it was, and hiding keeps the
// focus flag. Script, page event and window event calls leave no trace in a record.
class FakeWebViewHost final : public platform::WebViewHost {
 public:
  using Ok = std::expected<void, std::string>;
  struct Record {
    platform::WebViewWindowSpec spec;
    bool visible = true, minimized = false, maximized = false, focused = false;
    platform::WindowRect rect{100, 100, 800, 600};
    platform::MonitorInfo monitor{"\\\\.\\DISPLAY1", 0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0};
    double scale = 1.0;
    // Stays 0 until a test sets it, and native_handle() then answers that 0 as a success, not as
    // an error.
    std::int64_t handle = 0;
  };
  // Map nodes do not move, so a Record& from add() stays valid while other windows come and go,
  // until its own window is erased.
  std::map<std::string, Record> windows;
  // Not tied to the records: a test that needs monitors() to agree with current_monitor() must
  // fill in both.
  std::vector<platform::MonitorInfo> monitor_list;
  bool fail_queries = false;  // every query of an existing window answers an error

  // An unknown label gets a default record with no spec filled in; a known one is returned
  // unchanged, so this also serves to reach an existing window.
  Record& add(const std::string& label) { return windows[label]; }

  std::expected<void, std::string> create_window(const platform::WebViewWindowSpec& spec) override {
    // Checked before operator[], which would hand back the existing record and let the new spec
    // overwrite it.
    if (windows.contains(spec.label)) return std::unexpected("label in use");
    auto& r = windows[spec.label];
    r.spec = spec;
    r.visible = spec.visible;
    // The cast drops a fraction and checks no range, so the spec must carry sizes that are not
    // negative and fit an unsigned.
    r.rect.width = static_cast<unsigned>(spec.width);
    r.rect.height = static_cast<unsigned>(spec.height);
    return {};
  }
  bool has_window(const std::string& label) const override { return windows.contains(label); }
  std::vector<std::string> labels() const override {
    std::vector<std::string> out;
    for (const auto& [label, r] : windows) out.push_back(label);
    return out;
  }
  Ok show(const std::string& l) override { return set(l, &Record::visible, true); }
  Ok hide(const std::string& l) override { return set(l, &Record::visible, false); }
  Ok minimize(const std::string& l) override { return set(l, &Record::minimized, true); }
  Ok unminimize(const std::string& l) override { return set(l, &Record::minimized, false); }
  Ok maximize(const std::string& l) override { return set(l, &Record::maximized, true); }
  Ok unmaximize(const std::string& l) override { return set(l, &Record::maximized, false); }
  // Removes the window at once. No close request is raised first, which leaves prevent_close()
  // nothing to hold back.
  Ok close(const std::string& l) override { return destroy(l); }
  void prevent_close(const std::string&) override {}
  Ok destroy(const std::string& l) override {
    // erase() returns the number removed, so destroying the same label twice succeeds once and
    // then fails.
    if (!windows.erase(l)) return missing();
    return {};
  }
  Ok set_position(const std::string& l, int x, int y) override {
    auto* r = find(l);
    if (!r) return missing();
    r->rect.x = x, r->rect.y = y;
    return {};
  }
  Ok set_size(const std::string& l, unsigned w, unsigned h) override {
    auto* r = find(l);
    if (!r) return missing();
    r->rect.width = w, r->rect.height = h;
    return {};
  }
  Ok set_always_on_top(const std::string& l, bool) override { return find(l) ? Ok() : missing(); }
  // Does not clear the flag of the window focused before, so two records can both say focused
  // unless the test resets one.
  Ok focus(const std::string& l) override { return set(l, &Record::focused, true); }
  Ok reload(const std::string& l) override { return find(l) ? Ok() : missing(); }

  std::expected<bool, std::string> is_visible(const std::string& l) const override {
    return get(l, &Record::visible);
  }
  std::expected<bool, std::string> is_minimized(const std::string& l) const override {
    return get(l, &Record::minimized);
  }
  std::expected<bool, std::string> is_maximized(const std::string& l) const override {
    return get(l, &Record::maximized);
  }
  std::expected<bool, std::string> is_focused(const std::string& l) const override {
    return get(l, &Record::focused);
  }
  std::expected<double, std::string> scale_factor(const std::string& l) const override {
    return get(l, &Record::scale);
  }
  std::expected<std::int64_t, std::string> native_handle(const std::string& l) const override {
    return get(l, &Record::handle);
  }
  std::expected<platform::WindowRect, std::string> outer_rect(const std::string& l) const override {
    return get(l, &Record::rect);
  }
  std::expected<platform::WindowRect, std::string> inner_rect(const std::string& l) const override {
    return get(l, &Record::rect);
  }
  std::expected<platform::MonitorInfo, std::string> current_monitor(const std::string& l) const override {
    return get(l, &Record::monitor);
  }
  // Repeats the checks of get() because the url lies inside `spec`, and a pointer to a Record
  // member cannot name a nested field.
  std::expected<std::string, std::string> current_url(const std::string& l) const override {
    auto it = windows.find(l);
    if (it == windows.end() || fail_queries) return std::unexpected("no window");
    return it->second.spec.url;
  }
  std::vector<platform::MonitorInfo> monitors() const override { return monitor_list; }
  void post_script(const std::string&, platform::PreparedScript) override {}
  void post_event(const std::string&, platform::PreparedScript) override {}
  MainDocument main_document(const std::string&) const override { return {}; }
  // The callback is dropped uncalled; a test that waits for its answer would wait in vain.
  void post_script_checked(const platform::PageSender&, platform::PreparedScript,
                           std::function<void(std::string)>) override {}
  void capture_png(const std::string&,
                   std::function<void(std::expected<std::string, std::string>)> done) override {
    // Runs before capture_png() returns, on the caller's thread, so the caller must not hold a
    // lock that `done` takes too.
    done(std::unexpected("no picture"));
  }
  void raise_window_event(const std::string&, const platform::WindowEvent&) override {}
  std::optional<platform::ProcessId> browser_pid(const std::string&) const override { return std::nullopt; }
  void shutdown() override { windows.clear(); }

 private:
  static Ok missing() { return std::unexpected("window not found"); }
  Record* find(const std::string& l) {
    auto it = windows.find(l);
    return it == windows.end() ? nullptr : &it->second;
  }
  Ok set(const std::string& l, bool Record::*field, bool value) {
    auto* r = find(l);
    if (!r) return missing();
    r->*field = value;
    return {};
  }
  template <class T>
  std::expected<T, std::string> get(const std::string& l, T Record::*field) const {
    auto it = windows.find(l);
    if (it == windows.end() || fail_queries) return std::unexpected("no window");
    return it->second.*field;
  }
};

}  // namespace velmoth::test
