// Must not build: the stand-in implements the platform on base and may not reach the core.
#include "core/log.hpp"
