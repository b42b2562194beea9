# V8 10.2 from Debian's libnode108/libnode-dev, unpacked by tools/setup.sh into
# a git-ignored folder of the build. Only these headers are used: the system
# Node.js ships headers of another V8 version and must never be included.
set(KORRIN_V8_ROOT "${CMAKE_SOURCE_DIR}/build/third_party/libnode/usr" CACHE PATH "unpacked libnode tree")
set(V8_INCLUDE_DIR "${KORRIN_V8_ROOT}/include/node")
set(V8_LIBRARY "${KORRIN_V8_ROOT}/lib/x86_64-linux-gnu/libnode.so.108")

if(NOT EXISTS "${V8_INCLUDE_DIR}/v8-version.h" OR NOT EXISTS "${V8_LIBRARY}")
  message(FATAL_ERROR "V8 not found under ${KORRIN_V8_ROOT}: run tools/setup.sh")
endif()

file(STRINGS "${V8_INCLUDE_DIR}/v8-version.h" _v8_major REGEX "#define V8_MAJOR_VERSION")
file(STRINGS "${V8_INCLUDE_DIR}/v8-version.h" _v8_minor REGEX "#define V8_MINOR_VERSION")
string(REGEX REPLACE ".* ([0-9]+)$" "\\1" _v8_major "${_v8_major}")
string(REGEX REPLACE ".* ([0-9]+)$" "\\1" _v8_minor "${_v8_minor}")
if(NOT _v8_major EQUAL 10 OR NOT _v8_minor EQUAL 2)
  message(FATAL_ERROR "V8 10.2 expected, found ${_v8_major}.${_v8_minor} in ${V8_INCLUDE_DIR}")
endif()
message(STATUS "V8 ${_v8_major}.${_v8_minor} from ${KORRIN_V8_ROOT}")

add_library(v8 SHARED IMPORTED GLOBAL)
set_target_properties(v8 PROPERTIES
  IMPORTED_LOCATION "${V8_LIBRARY}"
  IMPORTED_NO_SONAME FALSE
  INTERFACE_INCLUDE_DIRECTORIES "${V8_INCLUDE_DIR}")
# libnode is built without pointer compression or the sandbox; the defaults of
# the headers match that build.
get_filename_component(V8_LIBRARY_DIR "${V8_LIBRARY}" DIRECTORY)
