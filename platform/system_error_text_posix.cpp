/*
 * Copies strerror's text into a string at once, since a later strerror call may overwrite it.
 */
#include <cstring>

#include "platform/system_error_text.h"

namespace platform {

std::string SystemErrorText(int errorCode) { return std::strerror(errorCode); }

}  // namespace platform
