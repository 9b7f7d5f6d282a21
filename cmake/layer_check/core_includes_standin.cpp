// Must not build: the core sees the platform's headers, never the backend behind them.
#include "platform/standin/files_control.hpp"
