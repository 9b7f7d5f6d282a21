// Simulated radios and the internet connection profile. Own lock; asynchronous operations
// complete at once, or stay pending for a radio or access request set to hang (a caller's
// cancel completes them).
#include "platform/radios.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "platform/standin/desk/radio_control.hpp"

namespace velmoth::platform {
namespace {

using desk::radios::SimProfile;
using desk::radios::SimRadio;

// mu guards every field; code reaches them through lock_rd, which holds it and fills in the
// defaults first.
struct RadioDesk {
  std::mutex mu;
  bool seeded = false;
  std::vector<SimRadio> radios;
  RadioAccessStatus access = RadioAccessStatus::allowed;
  HResult access_fails = kS_OK;
  bool access_hangs = false;
  bool list_fails = false;
  bool list_hangs = false;
  std::size_t switches = 0;
  std::optional<SimProfile> profile;
};

RadioDesk& rd() {
  static auto* k = new RadioDesk;
  return *k;
}

void seed(RadioDesk& k) {
  k.radios = {SimRadio{"Wi-Fi", RadioKind::wifi}, SimRadio{"Bluetooth", RadioKind::bluetooth}};
  k.profile = SimProfile{"Larkspan Home", true, "Larkspan Home", 3};
}

// Seeds the defaults on the first lock only. seeded stays true afterwards, so a list emptied by
// reset_radios(false) is not filled again. The mutex is not recursive: code holding this lock must
// not call another function that takes it.
std::unique_lock<std::mutex> lock_rd() {
  std::unique_lock l(rd().mu);
  if (!rd().seeded) {
    rd().seeded = true;
    seed(rd());
  }
  return l;
}

// Radios are named by their place in the list; one removed before a caller acts makes its
// object answer the failure of a gone device.
constexpr HResult kRadioGone = static_cast<HResult>(0x80070490);

// Holds an index and no copy, so each call reads the list as it is then, with changes made
// meanwhile by switch_radio or set_radio.
class SimRadioObject final : public Radio {
 public:
  explicit SimRadioObject(std::size_t index) : index_(index) {}
  std::expected<RadioKind, HResult> kind() override {
    auto l = lock_rd();
    if (index_ >= rd().radios.size()) return std::unexpected(kRadioGone);
    const auto& r = rd().radios[index_];
    if (r.fail_kind) return std::unexpected(kE_FAIL);
    return r.kind;
  }
  std::expected<RadioState, HResult> state() override {
    auto l = lock_rd();
    if (index_ >= rd().radios.size()) return std::unexpected(kRadioGone);
    const auto& r = rd().radios[index_];
    if (r.fail_state) return std::unexpected(kE_FAIL);
    return r.state;
  }
  AsyncOp<RadioAccessStatus> set_state_async(RadioState state) override {
    auto l = lock_rd();
    // Counted before the checks, so switches that fail, hang or are refused count too.
    ++rd().switches;
    if (index_ >= rd().radios.size())
      return AsyncOperation<RadioAccessStatus>::done(std::unexpected(kRadioGone));
    auto& r = rd().radios[index_];
    // Hanging wins over set_fails and set_answer. The operation is returned unfinished and no
    // reference is kept here, so nothing in this class completes it, and the state stays as it
    // was.
    if (r.hang) return std::make_shared<AsyncOperation<RadioAccessStatus>>();
    if (r.set_fails != kS_OK) return AsyncOperation<RadioAccessStatus>::done(std::unexpected(r.set_fails));
    // A refusal is a completed operation with another status, not an error, and leaves the state
    // alone.
    if (r.set_answer == RadioAccessStatus::allowed) r.state = state;
    return AsyncOperation<RadioAccessStatus>::done(r.set_answer);
  }

 private:
  std::size_t index_;
};

// A snapshot, unlike the radio object: it owns its copy, so it needs no lock and later calls to
// set_internet_profile do not change it.
class SimProfileObject final : public ConnectionProfile {
 public:
  explicit SimProfileObject(SimProfile p) : p_(std::move(p)) {}
  std::expected<std::string, HResult> profile_name() override {
    if (p_.fail_name) return std::unexpected(kE_FAIL);
    return p_.name;
  }
  std::expected<bool, HResult> is_wlan_connection_profile() override { return p_.wlan; }
  std::expected<std::string, HResult> wlan_connected_ssid() override {
    // Asking a profile that is not WLAN for its SSID is an error, while signal_bars normally
    // answers with an empty value for it.
    if (!p_.wlan || p_.fail_ssid) return std::unexpected(kE_FAIL);
    return p_.ssid;
  }
  std::expected<std::optional<std::uint8_t>, HResult> signal_bars() override {
    if (p_.fail_bars) return std::unexpected(kE_FAIL);
    return p_.wlan ? p_.bars : std::nullopt;
  }

 private:
  SimProfile p_;
};

}  // namespace

// Hanging is tested before failing. An empty radio list is a success with an empty vector; each
// object gets its position as index, from 0.
AsyncOp<std::vector<std::shared_ptr<Radio>>> get_radios_async() {
  using Op = AsyncOperation<std::vector<std::shared_ptr<Radio>>>;
  auto l = lock_rd();
  if (rd().list_hangs) return std::make_shared<Op>();
  if (rd().list_fails) return Op::done(std::unexpected(kE_FAIL));
  std::vector<std::shared_ptr<Radio>> out;
  for (std::size_t i = 0; i < rd().radios.size(); ++i) out.push_back(std::make_shared<SimRadioObject>(i));
  return Op::done(std::move(out));
}

AsyncOp<RadioAccessStatus> request_radio_access_async() {
  using Op = AsyncOperation<RadioAccessStatus>;
  auto l = lock_rd();
  if (rd().access_hangs) return std::make_shared<Op>();
  if (rd().access_fails != kS_OK) return Op::done(std::unexpected(rd().access_fails));
  return Op::done(rd().access);
}

// Offline is a success holding a null pointer, so callers must test the pointer as well as the
// expected.
std::expected<std::shared_ptr<ConnectionProfile>, HResult> get_internet_connection_profile() {
  auto l = lock_rd();
  if (!rd().profile) return std::shared_ptr<ConnectionProfile>();
  return std::shared_ptr<ConnectionProfile>(std::make_shared<SimProfileObject>(*rd().profile));
}

std::string hresult_message(HResult hr) {
  // The cast gives an unsigned value to compare, since failure codes have the top bit set and are
  // negative in a signed HRESULT. The default pads to eight digits: 1 gives 0x00000001.
  switch (static_cast<std::uint32_t>(hr)) {
    case 0x80004005: return "Unspecified error";
    case 0x80004004: return "Operation aborted";
    case 0x80070005: return "Access is denied.";
    case 0x80070057: return "The parameter is incorrect.";
    case 0x80070490: return "Element not found.";
    case 0x800705B4: return "This operation returned because the timeout period expired.";
    default: return fmt::format("Unknown error {:#010x}", static_cast<std::uint32_t>(hr));
  }
}

namespace desk::radios {

// Clears everything first, so both forms drop earlier failure, hang and count settings; seed only
// fills radios and profile.
void reset_radios(bool defaults) {
  auto l = lock_rd();
  auto& k = rd();
  k.radios.clear();
  k.profile.reset();
  k.access = RadioAccessStatus::allowed;
  k.access_fails = kS_OK;
  k.access_hangs = false;
  k.list_fails = false;
  k.list_hangs = false;
  k.switches = 0;
  if (defaults) seed(k);
}

std::size_t add_radio(const SimRadio& radio) {
  auto l = lock_rd();
  rd().radios.push_back(radio);
  return rd().radios.size() - 1;
}

// An index past the end is ignored.
void set_radio(std::size_t index, const SimRadio& radio) {
  auto l = lock_rd();
  if (index < rd().radios.size()) rd().radios[index] = radio;
}

std::vector<SimRadio> radio_list() {
  auto l = lock_rd();
  return rd().radios;
}

// Writes the state directly, so hang, set_fails and set_answer do not hold it back and the switch
// count does not grow.
void switch_radio(RadioKind kind, bool on) {
  auto l = lock_rd();
  for (auto& r : rd().radios)
    if (r.kind == kind) {
      r.state = on ? RadioState::on : RadioState::off;
      return;
    }
}

void remove_radio(RadioKind kind) {
  auto l = lock_rd();
  auto& v = rd().radios;
  const auto it = std::ranges::find_if(v, [&](const SimRadio& r) { return r.kind == kind; });
  if (it != v.end()) v.erase(it);
}

void set_radio_access(RadioAccessStatus status, HResult fails, bool hang) {
  auto l = lock_rd();
  rd().access = status;
  rd().access_fails = fails;
  rd().access_hangs = hang;
}

void fail_radio_list(bool fails) {
  auto l = lock_rd();
  rd().list_fails = fails;
}

void hang_radio_list(bool hangs) {
  auto l = lock_rd();
  rd().list_hangs = hangs;
}

std::size_t radio_switches() {
  auto l = lock_rd();
  return rd().switches;
}

void set_internet_profile(std::optional<SimProfile> profile) {
  auto l = lock_rd();
  rd().profile = std::move(profile);
}

// request must be a JSON object, or value throws. The helpers called here lock for themselves, so
// this function must not hold the lock.
nlohmann::ordered_json radio_remote_action(const nlohmann::ordered_json& request) {
  using J = nlohmann::ordered_json;
  // A missing or non-string field becomes an empty word, which the checks below reject.
  const auto kind_word = request.value("kind", J()).is_string() ? request["kind"].get<std::string>() : "";
  const auto state = request.value("state", J()).is_string() ? request["state"].get<std::string>() : "";
  if (kind_word != "wifi" && kind_word != "bt") return J{{"ok", false}, {"error", "kind is not wifi or bt"}};
  if (state != "on" && state != "off" && state != "none")
    return J{{"ok", false}, {"error", "state is not on, off or none"}};
  const RadioKind kind = kind_word == "bt" ? RadioKind::bluetooth : RadioKind::wifi;
  if (state == "none") {
    remove_radio(kind);
    return J{{"ok", true}};
  }
  const auto list = radio_list();
  if (std::ranges::none_of(list, [&](const SimRadio& r) { return r.kind == kind; })) {
    // The new radio starts on by default; switch_radio below then applies the state asked for, so
    // "off" with no radio present leaves one that is off.
    SimRadio r;
    r.name = kind == RadioKind::bluetooth ? "Bluetooth" : "Wi-Fi";
    r.kind = kind;
    add_radio(r);
  }
  switch_radio(kind, state == "on");
  return J{{"ok", true}};
}

std::optional<SimProfile> internet_profile() {
  auto l = lock_rd();
  return rd().profile;
}

}  // namespace desk::radios
}  // namespace velmoth::platform
