// The renderer's log lines: printf to standard output in the system's form
// "L/renderer (code): text". The code in parentheses is part of each message
// and fixed per message, so callers pass it explicitly.
//
// Threading: any thread (printf only).
#pragma once

#include <cstdio>

#define KR_RENDERER_LOG(level, code, format, ...) \
    std::printf(level "/renderer (" #code "): " format, ##__VA_ARGS__)
#define KR_LOGD(code, format, ...) KR_RENDERER_LOG("D", code, format, ##__VA_ARGS__)
#define KR_LOGW(code, format, ...) KR_RENDERER_LOG("W", code, format, ##__VA_ARGS__)
#define KR_LOGE(code, format, ...) KR_RENDERER_LOG("E", code, format, ##__VA_ARGS__)
