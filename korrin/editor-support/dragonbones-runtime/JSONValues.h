// Reading values out of a DragonBones JSON tree the way the editors' files
// need it: absent keys give the fallback, numbers may come as text or
// booleans, non-finite numbers count as absent. Shared by the readers.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace dragonBones {
namespace jsonvalues {

using Json = rapidjson::Value;

inline const Json* member(const Json& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(key);
    return it != object.MemberEnd() ? &it->value : nullptr;
}

// In double: the animation reader accumulates angles before it stores floats.
inline double real(const Json& object, const char* key, double fallback) {
    const Json* v = member(object, key);
    if (!v) return fallback;
    if (v->IsNumber()) {
        const double d = v->GetDouble();
        return std::isfinite(d) ? d : fallback;
    }
    if (v->IsBool()) return v->GetBool() ? 1.0 : 0.0;
    if (v->IsString()) {
        char* end = nullptr;
        const double d = std::strtod(v->GetString(), &end);
        return end != v->GetString() && std::isfinite(d) ? d : fallback;
    }
    return fallback;
}

inline float number(const Json& object, const char* key, float fallback) {
    const double d = real(object, key, fallback);
    return d >= -3.4e38 && d <= 3.4e38 ? static_cast<float>(d) : fallback;
}

// A number as an int (truncated); the fallback for NaN and numbers past an int.
inline int truncated(double d, int fallback) {
    return d > -2147483649.0 && d < 2147483648.0 ? static_cast<int>(d) : fallback;
}

inline int integer(const Json& object, const char* key, int fallback) {
    const float f = number(object, key, static_cast<float>(fallback));
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return fallback;
    return static_cast<int>(f);
}

inline bool boolean(const Json& object, const char* key, bool fallback) {
    const Json* v = member(object, key);
    if (!v) return fallback;
    if (v->IsBool()) return v->GetBool();
    if (v->IsNumber()) return v->GetDouble() != 0.0;
    if (v->IsString()) {
        const std::string s = v->GetString();
        return !(s == "0" || s == "false" || s == "NaN" || s.empty() || s == "null" || s == "undefined");
    }
    return fallback;
}

inline std::string text(const Json& object, const char* key, const std::string& fallback) {
    const Json* v = member(object, key);
    if (!v) return fallback;
    if (v->IsString()) return std::string(v->GetString(), v->GetStringLength());
    if (v->IsNumber()) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", v->GetDouble());
        return buffer;
    }
    return fallback;
}

inline const Json* array(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return v && v->IsArray() ? v : nullptr;
}

// Every element a finite number; false otherwise.
inline bool numbers(const Json& list, std::vector<float>& out) {
    out.clear();
    out.reserve(list.Size());
    for (const Json& v : list.GetArray()) {
        if (!v.IsNumber()) return false;
        const double d = v.GetDouble();
        if (!std::isfinite(d)) return false;
        out.push_back(static_cast<float>(d));
    }
    return true;
}

}  // namespace jsonvalues
}  // namespace dragonBones
