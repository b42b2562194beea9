// The property-list writer: a ValueMap or ValueVector as an XML property list.
//
// The document is the XML declaration (version 1.0, UTF-8), the DOCTYPE of
// the property-list DTD 1.0, and "plist" version "1.0" around the root
// container, printed indented. Values without an XML form (NONE, BYTE,
// UNSIGNED and integer-keyed maps) are left out; inside a dictionary their
// "key" is still written.
//
// Design decisions:
// - The DOCTYPE is a real declaration ("<!DOCTYPE ...>"), so that strict XML
//   readers accept the file.
// - FileUtils::writeValueMapToFile / writeValueVectorToFile save this text
//   with writeStringToFile, so the old file is replaced only once complete.
//
// Threading: any thread; no shared state.
#pragma once

#include <string>

#include "base/Value.h"

namespace korrin {

// The whole document as text.
std::string plistTextFromValueMap(const ValueMap& dict);
std::string plistTextFromValueVector(const ValueVector& array);

}  // namespace korrin
