// The window handles the window list and the window commands share live in core, where the
// keyboard-layout commands read the active window too.
#pragma once

#include "core/window_state.hpp"
