# How the project's targets find headers. Every header is included by its path from the
# project root ("platform/gdi.h", "imagelist/cCRVNImageList.h", "tests/gdi/fixtures.h"),
# so a library puts the root on its PUBLIC build interface and executables inherit it
# through what they link. Installed, the same paths lie below include/corvane (see
# CorvanePackage.cmake), which the installed targets put on their interface instead.

# crvn_source_includes(<target>): the target's headers are found from the project root
# while building; an installed copy finds them under include/corvane and include.
function(crvn_source_includes target)
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope}
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/corvane>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endfunction()

# crvn_public_headers(<header>...): headers of the current folder that belong to the
# installed interface. The installed library exports exactly what they declare; any other
# header (platform/internal/, the file formats) stays inside it.
function(crvn_public_headers)
  foreach(header ${ARGN})
    set_property(GLOBAL APPEND PROPERTY CRVN_PUBLIC_HEADERS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
  endforeach()
endfunction()

# crvn_export_only(<name> <headers> <target>...): in a shared build the targets compile with
# hidden symbols, and a header forced in front of every source declares <headers> first
# with default visibility. A declaration keeps the visibility it was first seen with, so
# what the public headers declare is exported and nothing else - and no header needs an
# export macro on each declaration.
function(crvn_export_only name headers)
  if(NOT BUILD_SHARED_LIBS)
    return()
  endif()
  set(text "// Generated: what ${name} exports.\n#pragma GCC visibility push(default)\n")
  foreach(header ${headers})
    string(APPEND text "#include \"${header}\"\n")
  endforeach()
  string(APPEND text "#pragma GCC visibility pop\n")
  set(file ${PROJECT_BINARY_DIR}/exports/${name}_exports.h)
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden
                           "SHELL:-include ${file}")
  endforeach()
endfunction()
