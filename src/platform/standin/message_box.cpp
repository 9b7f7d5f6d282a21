#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/standin/machine.hpp"
#include "platform/message_box.hpp"
#include "platform/standin/message_box_control.hpp"

namespace velmoth::platform {
namespace {

std::mutex g_mutex;
std::deque<int> g_script;
std::vector<standin::ShownMessageBox> g_shown;

std::string answers_file() { return machine_folder() + "/message-box-answers"; }
std::string log_file() { return machine_folder() + "/message-boxes.log"; }

// Takes the first scripted answer of the machine folder's file, under a lock.
std::optional<int> take_machine_answer() {
  const std::string path = answers_file();
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ::flock(fd, LOCK_EX);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  std::optional<int> answer;
  std::istringstream lines(text);
  std::string line, rest;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (!answer) answer = std::atoi(line.c_str());
    else rest += line + "\n";
  }
  if (::ftruncate(fd, 0) == 0) {
    ::lseek(fd, 0, SEEK_SET);
    (void)!::write(fd, rest.data(), rest.size());
  }
  ::close(fd);
  return answer;
}

int default_answer(std::uint32_t type) {
  const std::uint32_t buttons = type & 0xF;
  const int nth = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
  const std::vector<int> order = buttons == MB_YESNO         ? std::vector<int>{IDYES, IDNO}
                                 : buttons == MB_YESNOCANCEL ? std::vector<int>{IDYES, IDNO, IDCANCEL}
                                 : buttons == MB_OKCANCEL    ? std::vector<int>{IDOK, IDCANCEL}
                                                             : std::vector<int>{IDOK};
  return order[std::min<std::size_t>(static_cast<std::size_t>(nth), order.size() - 1)];
}

}  // namespace

int message_box(std::int64_t, const std::string& text, const std::string& caption, std::uint32_t type) {
  std::optional<int> answer;
  {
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
  const nlohmann::ordered_json line = {{"caption", caption}, {"text", text}, {"type", type}, {"answer", *answer}};
  std::ofstream(log_file(), std::ios::app) << line.dump() << "\n";
  return *answer;
}

namespace standin {

void script_message_box_answers(std::vector<int> answers) {
  std::lock_guard lock(g_mutex);
  g_script.assign(answers.begin(), answers.end());
}

void script_machine_message_box_answers(const std::vector<int>& answers) {
  std::ofstream out(answers_file(), std::ios::trunc);
  for (int a : answers) out << a << "\n";
}

std::vector<ShownMessageBox> shown_message_boxes() {
  std::lock_guard lock(g_mutex);
  return g_shown;
}

std::vector<ShownMessageBox> machine_message_boxes() {
  std::vector<ShownMessageBox> boxes;
  std::ifstream in(log_file());
  for (std::string line; std::getline(in, line);) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object()) continue;
    boxes.push_back({j.value("text", ""), j.value("caption", ""), j.value("type", 0u), j.value("answer", 0)});
  }
  return boxes;
}

void clear_message_boxes() {
  std::lock_guard lock(g_mutex);
  g_shown.clear();
  g_script.clear();
  std::remove(log_file().c_str());
  std::remove(answers_file().c_str());
}

}  // namespace standin
}  // namespace velmoth::platform
