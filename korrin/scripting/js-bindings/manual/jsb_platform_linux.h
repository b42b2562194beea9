// The platform binding module: "jsb.loadFont(family, source)", which makes a font file available to
// the 2D canvas under a family name, the way a style sheet's font-face rule does. The path is the
// first single-quoted url(...) of the source text, resolved through the file search paths; the
// family and full path go into the process-wide map of text/FontFileRegistry.h (the first file
// recorded for a family stays; engine restarts keep the map).
//
// Threading: main thread only.
#pragma once

#include <string>

namespace se {
class Object;
}

bool js_register_module_platform(se::Object* global);

// The path of the first single-quoted url(...) of a font-face source ("url('a.ttf')
// format('truetype')"), blanks inside the quotes trimmed; empty when there is none.
std::string fontPathFromSource(const std::string& source);
