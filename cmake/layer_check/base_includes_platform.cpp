// Must not build: base depends on the standard library and third-party libraries only.
#include "platform/thread.hpp"
