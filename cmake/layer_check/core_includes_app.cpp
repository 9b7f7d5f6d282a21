// Must not build: the core lies below the application.
#include "app/app_run.hpp"
