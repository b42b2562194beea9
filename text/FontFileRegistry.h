// The font files that scripts register by family name ("jsb.loadFont"), read by the 2D canvas when
// a canvas font names the family. One map per process: filled from static initialisation on, never
// cleared (engine restarts keep it); the first file recorded for a family stays.
//
// Threading: main thread only; no lock.
#pragma once

#include <string>
#include <unordered_map>

namespace korrin {

// Family name -> full path of a font file that the file search found.
std::unordered_map<std::string, std::string>& getFontFilesByFamily();

}  // namespace korrin
