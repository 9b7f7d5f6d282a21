// One environment variable a test sets, given back as it was when the test ends.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/env.hpp"

namespace velmoth::test {

class EnvVar {
 public:
  explicit EnvVar(std::string name) : name_(std::move(name)), before_(platform::get_env(name_)) {}
  ~EnvVar() {
    if (before_)
      platform::set_env(name_, *before_);
    else
      platform::unset_env(name_);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

  void set(const std::string& value) const { platform::set_env(name_, value); }
  void unset() const { platform::unset_env(name_); }

 private:
  std::string name_;
  std::optional<std::string> before_;
};

}  // namespace velmoth::test
