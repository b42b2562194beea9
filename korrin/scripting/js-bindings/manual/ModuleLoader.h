// The scripts' two loaders and the class "extend" hand-over.
//
// "require"(path) runs a script file in the global scope and returns its
// evaluation's value (runScriptFile). "requireModule"(path, dir) loads a
// CommonJS-style module once per engine start: its text is wrapped in a
// function that gives it a fresh `exports` object and its own directory
// (`currentScriptDir`), and what it exports is cached under its full path.
// Inside a module, every call "requireModule(x)" is rewritten to
// "requireModule(x, currentScriptDir)" before evaluation, so relative names
// resolve against the requiring module's directory.
//
// Design decisions:
// - The module's directory enters the wrapper as a correctly escaped script
//   string literal (quotes, backslashes, control characters, U+2028/U+2029),
//   with no length limit, so no directory name can change the script.
// - The cache roots the exports it holds: an export the scripts no longer
//   reach stays valid for the next request. registerModuleLoaderFunctions()
//   adds the after-cleanup hook that empties it (clearModuleCache).
// - A module or required script that does not compile fails like one that
//   throws: the engine reports it and the call returns undefined; the error is
//   not thrown on into the calling script.
// - A module requested again while its own evaluation is under way (a cycle)
//   is refused with an error report instead of being evaluated again.
// - The rewrite is a linear scan with exactly the matches of the regular
//   expression ([^A-Za-z0-9]|^)requireModule\((.*?)\) (ECMAScript: '.' stops at
//   a line end), so it needs no recursion however long a line is.
// - "require" without a string path and "requireModule" without a string path
//   (or with a directory that is neither a string nor undefined/null) fail
//   with a precondition report and return undefined.
//
// Threading: main thread only, like all script evaluation. The cache is not
// locked.
#pragma once

#include <string>

namespace se {
class Object;
class Value;
}  // namespace se

// Defines "require" and "requireModule" on the global object and adds the
// after-cleanup hook that empties the module cache; the global registrar
// calls it first thing at every engine start. Always true.
bool registerModuleLoaderFunctions(se::Object* global);

// Loads the module (or takes it from the cache); ret (may be null) receives
// its exports. prevScriptFileDir is the requiring module's directory ("" at
// top level).
bool doModuleRequire(const std::string& path, se::Value* ret, const std::string& prevScriptFileDir);

// Empties the module cache (engine clean-up).
void clearModuleCache();

// Sets namespaceName.className.extend to kr.Class.extend; false with nothing
// changed unless the scripts defined all of them.
bool copyClassExtendFunction(const char* namespaceName, const char* className);

namespace korrin {

// The text with every requireModule(x) call given the extra argument
// currentScriptDir.
std::string rewriteModuleRequireCalls(const std::string& text);

// The text as a double-quoted script string literal.
std::string toScriptStringLiteral(const std::string& text);

}  // namespace korrin
