# How the project's targets find headers. A library's public headers lie below include/
# and are included as <corvane/platform/gdi.h>, the same in the source tree and installed;
# its private headers lie beside its sources below src/ and are included by their path
# from there ("platform/gdi/objects.h"). Programs and tests of this tree (tester/, tests/,
# bench/, fuzz/) also include their own headers by their path from the project root.

# crvn_source_includes(<target>): a library of src/. In the tree its users see include/ and
# src/; installed, only include/.
function(crvn_source_includes target)
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope}
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endfunction()

# crvn_targets_below(<dir> <var>): every target declared in <dir> and the folders below it.
function(crvn_targets_below dir var)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    crvn_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${var} ${targets} PARENT_SCOPE)
endfunction()

# crvn_tree_includes(<dir>): every target declared in <dir> (and below) finds the headers
# of the tree's programs and tests by their path from the project root.
function(crvn_tree_includes dir)
  crvn_targets_below(${dir} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    elseif(NOT type STREQUAL "UTILITY")
      target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    endif()
  endforeach()
endfunction()

# crvn_public_headers(<folder> <header>...): headers of include/corvane/<folder> that belong
# to the installed interface. The installed library exports exactly what they declare; any
# other header (those of src/) stays inside it.
function(crvn_public_headers folder)
  foreach(header ${ARGN})
    set_property(GLOBAL APPEND PROPERTY CRVN_PUBLIC_HEADERS
                 ${PROJECT_SOURCE_DIR}/include/corvane/${folder}/${header})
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

# crvn_version_script(<target>): a shared library exports our own names only, each with the
# version node of this major version (cmake/library_exports.map.in).
function(crvn_version_script target)
  if(NOT BUILD_SHARED_LIBS)
    return()
  endif()
  set(map ${PROJECT_BINARY_DIR}/exports/library_exports.map)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library_exports.map.in ${map} @ONLY)
  target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
