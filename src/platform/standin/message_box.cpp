/*
 * Answers message boxes without a user and keeps a record of them. message_box looks for an answer
 * in this process's script, then in the machine folder's answers file, and falls back to the
 * default button of the box's type. It then adds the box to this process's list and appends it to
 * the log as a line of JSON, which machine_message_boxes reads back. One mutex guards the script
 * and the list; the answers file has a lock of its own.
 */
#include "platform/message_box.hpp"

#include <charconv>
#include <climits>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include "base/json.hpp"
#include "base/log.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/standin/internal.hpp"
#include "platform/standin/machine.hpp"
#include "platform/standin/machine_file.hpp"
#include "platform/standin/message_box_control.hpp"

namespace velmoth::platform {
namespace {

using standin::MachineFileLock;
using standin::read_machine_file;
using standin::set_aside_damaged;
using standin::write_machine_file;

std::mutex g_mutex;
std::deque<int> g_script;
std::vector<standin::ShownMessageBox> g_shown;

std::string answers_file() { return machine_folder() + "/message-box-answers"; }
constexpr std::size_t kMaxLogBytes = 16 << 20;
std::string log_file() { return machine_folder() + "/message-boxes.log"; }

constexpr std::size_t kMaxAnswersBytes = 64 * 1024;

MachineFileLock::Mode exclusive() { return MachineFileLock::Mode::Exclusive; }

// Takes the first scripted answer of the machine folder's file, under its lock. The file holds
// one answer (a button id) per line; a file with any other line is damaged: set aside, logged,
// and no answer taken from it.
std::optional<int> take_machine_answer() {
  const std::string path = answers_file();
  // Held until return, so reading the file and writing back the rest is one step: two processes
  // cannot take the same first answer.
  auto lock = MachineFileLock::take(path + ".lock", exclusive());
  if (!lock) {
    log_line("message box: no scripted answer taken: " + lock.error().text());
    return std::nullopt;
  }
  auto bytes = read_machine_file(path, kMaxAnswersBytes);
  if (!bytes || !*bytes) {
    if (!bytes) log_line("message box: no scripted answer taken: " + bytes.error().text());
    return std::nullopt;
  }
  if ((*bytes)->size() > kMaxAnswersBytes) {
    set_aside_damaged(path, "larger than 64 KB");
    return std::nullopt;
  }
  std::vector<int> answers;
  std::istringstream lines(**bytes);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    int answer = 0;
    // The whole line must be one number that fits an int: "6" passes, "6x" stops before the end,
    // and "99999999999" sets ec.
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), answer);
    if (ec != std::errc() || end != line.data() + line.size()) {
      set_aside_damaged(path, "a line that is not a button id");
      return std::nullopt;
    }
    answers.push_back(answer);
  }
  if (answers.empty()) return std::nullopt;
  std::string rest;
  for (std::size_t i = 1; i < answers.size(); ++i) rest += std::to_string(answers[i]) + "\n";
  // An answer is taken only once it is gone from the file: a second box must not get it too.
  if (auto written = write_machine_file(path, rest); !written) {
    log_line("message box: no scripted answer taken: " + written.error().text());
    return std::nullopt;
  }
  return answers.front();
}

// The low four bits choose the button set and the flags choose the position in it: kMB_YESNO with
// kMB_DEFBUTTON2 gives index 1, kIDNO. A position past the end is cut to the last button, so
// kMB_OKCANCEL with kMB_DEFBUTTON3 gives kIDCANCEL.
int default_answer(std::uint32_t type) {
  const std::uint32_t buttons = type & 0xF;
  const int nth = (type & kMB_DEFBUTTON3) ? 2 : (type & kMB_DEFBUTTON2) ? 1 : 0;
  const std::vector<int> order = buttons == kMB_YESNO         ? std::vector<int>{kIDYES, kIDNO}
                                 : buttons == kMB_YESNOCANCEL ? std::vector<int>{kIDYES, kIDNO, kIDCANCEL}
                                 : buttons == kMB_OKCANCEL    ? std::vector<int>{kIDOK, kIDCANCEL}
                                                              : std::vector<int>{kIDOK};
  return order[std::min<std::size_t>(static_cast<std::size_t>(nth), order.size() - 1)];
}

}  // namespace

int message_box(std::int64_t, const std::string& text, const std::string& caption, std::uint32_t type) {
  std::optional<int> answer;
  {
    // Released before the answers file is tried: waiting for that file's lock with g_mutex held
    // would stall the boxes of other threads.
    std::lock_guard lock(g_mutex);
    if (!g_script.empty()) {
      answer = g_script.front();
      g_script.pop_front();
    }
  }
  if (!answer) answer = take_machine_answer();
  if (!answer) answer = default_answer(type);
  std::fprintf(stderr, "message box: %s: %s -> %d\n", caption.c_str(), text.c_str(), *answer);
  standin::ShownMessageBox shown{text, caption, type, *answer};
  {
    std::lock_guard lock(g_mutex);
    g_shown.push_back(shown);
  }
  // dump escapes line breaks inside the strings, so a box stays on one line for
  // machine_message_boxes. A failed append does not change the answer.
  const nlohmann::ordered_json line = {
      {"caption", caption}, {"text", text}, {"type", type}, {"answer", *answer}};
  (void)append_file(to_windows_path(log_file()), line.dump() + "\n");
  return *answer;
}

namespace standin {

// Replaces what is left of an earlier script instead of adding to it.
void script_message_box_answers(std::vector<int> answers) {
  std::lock_guard lock(g_mutex);
  g_script.assign(answers.begin(), answers.end());
}

void script_machine_message_box_answers(const std::vector<int>& answers) {
  std::string text;
  for (int a : answers) text += std::to_string(a) + "\n";
  auto lock = MachineFileLock::take(answers_file() + ".lock", exclusive());
  // A lock that was not obtained becomes the write's error, so the log line below covers both
  // failures.
  auto written = lock ? write_machine_file(answers_file(), text) : std::unexpected(lock.error());
  if (!written) log_line("message box: the answers were not scripted: " + written.error().text());
}

std::vector<ShownMessageBox> shown_message_boxes() {
  std::lock_guard lock(g_mutex);
  return g_shown;
}

std::vector<ShownMessageBox> machine_message_boxes() {
  std::vector<ShownMessageBox> boxes;
  const std::string all = read_host_file(log_file(), kMaxLogBytes, false).value_or("");
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) {
    // A line of another form (a box logged while the disk was full, cut short) is skipped.
    const auto j = parse_json(line);
    if (!j || !j->is_object()) continue;
    const auto text = j->find("text"), caption = j->find("caption"), type = j->find("type"),
               answer = j->find("answer");
    // Each field is checked for presence before its type, and for range before it is narrowed: a
    // type of -1 or 4294967296 skips the line instead of wrapping.
    if (text == j->end() || !text->is_string() || caption == j->end() || !caption->is_string() ||
        type == j->end() || !type->is_number_unsigned() || type->get<std::uint64_t>() > UINT32_MAX ||
        answer == j->end() || !answer->is_number_integer() || answer->get<std::int64_t>() < INT32_MIN ||
        answer->get<std::int64_t>() > INT32_MAX)
      continue;
    boxes.push_back({text->get<std::string>(), caption->get<std::string>(), type->get<std::uint32_t>(),
                     answer->get<int>()});
  }
  return boxes;
}

// Deletes the shared log too, so boxes logged by other processes go with it, while the lists in
// their memory stay.
void clear_message_boxes() {
  std::lock_guard lock(g_mutex);
  g_shown.clear();
  g_script.clear();
  std::remove(log_file().c_str());
  std::remove(answers_file().c_str());
}

}  // namespace standin
}  // namespace velmoth::platform
