// Log lines of the HTTP units in the system's format: "E/tag (line): ...".
//
// Threading: any thread (korrin::log keeps no shared state).
#pragma once

#include "platform/Log.h"

#define HTTP_LOG_DEBUG(tag, format, ...) ::korrin::log("D/" tag " (%d): " format, __LINE__, ##__VA_ARGS__)
#define HTTP_LOG_ERROR(tag, format, ...) ::korrin::log("E/" tag " (%d): " format, __LINE__, ##__VA_ARGS__)
