#include "utils/olvex_error.hpp"
