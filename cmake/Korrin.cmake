# korrin_library(NAME DIR... [EXCLUDE file...]): a static library of the .cpp
# and .c files directly inside each DIR. Folders without sources yet make no
# library. Includes are rooted at the repository top ("base/Ref.h").
set(KORRIN_LIBRARIES "")
function(korrin_library name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  set(sources "")
  foreach(dir ${ARG_UNPARSED_ARGUMENTS})
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.c")
    list(APPEND sources ${found})
  endforeach()
  foreach(excluded ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "/${excluded}$")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_include_directories(${name} SYSTEM PUBLIC ${KORRIN_DEPENDENCY_INCLUDES})
  target_link_libraries(${name} PUBLIC ${KORRIN_DEPENDENCY_LIBS})
  set(KORRIN_LIBRARIES ${KORRIN_LIBRARIES} ${name} PARENT_SCOPE)
endfunction()

# korrin_engine: every engine library, linked as one group into the program
# and the benchmarks.
# korrin_engine_shared: the same libraries as one shared object, for the two
# hundred test and fuzz programs: each would otherwise carry its own copy of the
# engine (tens of megabytes apiece, several gigabytes in a sanitizer build) and
# spend its link time copying it.
function(korrin_engine_group)
  string(REPLACE ";" "," group "${KORRIN_LIBRARIES}")
  add_library(korrin_engine INTERFACE)
  target_link_libraries(korrin_engine INTERFACE "$<LINK_GROUP:RESCAN,${group}>" ${KORRIN_DEPENDENCY_LIBS})

  set(empty "${CMAKE_BINARY_DIR}/korrin_engine_shared.cpp")
  file(CONFIGURE OUTPUT "${empty}" CONTENT "// The engine's code comes whole from its static libraries.\n")
  add_library(korrin_engine_shared SHARED "${empty}")
  string(REPLACE ";" "," whole "${KORRIN_LIBRARIES}")
  target_link_libraries(korrin_engine_shared PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${whole}>"
    PUBLIC ${KORRIN_DEPENDENCY_LIBS})
  set_target_properties(korrin_engine_shared PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib")

  foreach(target korrin_engine korrin_engine_shared)
    target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_include_directories(${target} SYSTEM INTERFACE ${KORRIN_DEPENDENCY_INCLUDES})
    target_link_options(${target} INTERFACE "-Wl,-rpath,${V8_LIBRARY_DIR}")
  endforeach()
endfunction()
