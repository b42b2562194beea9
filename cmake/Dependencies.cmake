# The Debian packages the engine calls (installed by tools/setup.sh).
find_package(PkgConfig REQUIRED)
find_package(OpenGL REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(Freetype REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenAL REQUIRED)
find_package(GLEW REQUIRED)
find_package(Iconv)
pkg_check_modules(GLFW3 REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(WEBSOCKETS REQUIRED IMPORTED_TARGET libwebsockets)

find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
find_path(UTHASH_INCLUDE_DIR uthash.h REQUIRED)

set(KORRIN_DEPENDENCY_LIBS
  v8 OpenGL::GL GLEW::GLEW PkgConfig::GLFW3 ZLIB::ZLIB SQLite::SQLite3
  PNG::PNG JPEG::JPEG TIFF::TIFF Freetype::Freetype CURL::libcurl
  ${OPENAL_LIBRARY} PkgConfig::MINIZIP PkgConfig::TINYXML2 PkgConfig::WEBP
  PkgConfig::MPG123 PkgConfig::VORBISFILE PkgConfig::WEBSOCKETS
  Threads::Threads ${CMAKE_DL_LIBS})
set(KORRIN_DEPENDENCY_INCLUDES ${RAPIDJSON_INCLUDE_DIR} ${UTHASH_INCLUDE_DIR} ${OPENAL_INCLUDE_DIR})
