/*
 * Hands out one function-local map, built on first call, even during static initialisation.
 */
#include "text/FontFileRegistry.h"

namespace korrin {

std::unordered_map<std::string, std::string>& getFontFilesByFamily() {
    static std::unordered_map<std::string, std::string> fontFilesByFamily;
    return fontFilesByFamily;
}

}  // namespace korrin
