// Every test runs on the headless back end, with its virtual clock, whether or not ctest set it.
#include <stdlib.h>

namespace {
const int g_headless = setenv("YOMITE_BACKEND", "headless", 1);
}  // namespace
