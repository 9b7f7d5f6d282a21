// Test control of the stand-in's data protection (platform/data_protection.hpp): when each
// unprotect call of this process began, so a test can count the attempts and their spacing.
#pragma once

#include <chrono>
#include <vector>

namespace velmoth::platform::standin {

std::vector<std::chrono::steady_clock::time_point> unprotect_attempts();
void clear_unprotect_attempts();

}  // namespace velmoth::platform::standin
