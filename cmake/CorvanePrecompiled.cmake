# Headers that most sources of a part of the tree include, parsed once per build instead of
# once per source: a target precompiles them and the others reuse it. A header precompiled
# fits only sources compiled with the same flags; GCC says so (-Winvalid-pch) where it is
# refused, and parses the header as before.

# crvn_usage(<target> <var>): the libraries whose usage requirements (flags, definitions,
# include folders) <target> takes: those it links, and those they pass on (what a static
# library links only to be linked, $<LINK_ONLY:...>, passes on nothing to compile with).
function(crvn_usage target var)
  get_target_property(pending ${target} LINK_LIBRARIES)
  if(NOT pending)
    set(pending "")
  endif()
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current MATCHES "^\\$<LINK_ONLY:" OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(TARGET ${current})
      get_target_property(passed ${current} INTERFACE_LINK_LIBRARIES)
      if(passed)
        list(APPEND pending ${passed})
      endif()
    endif()
  endwhile()
  set(${var} ${seen} PARENT_SCOPE)
endfunction()

# crvn_reuse_precompiled(<dir> <precompiled target> <pattern>): every target of <dir> and
# below that compiles sources of its own and takes the usage requirements of a library
# matching <pattern> (any, for ""), reuses the header of <precompiled target> - unless it
# also takes Qt's, or the compile options of a library the precompiled target does not
# link (pkg-config's -pthread), which the header was not made with.
function(crvn_reuse_precompiled dir precompiled pattern)
  crvn_usage(${precompiled} own)
  crvn_targets_below(${dir} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$" OR target STREQUAL precompiled)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    crvn_usage(${target} usage)
    set(wanted TRUE)
    if(pattern)
      set(wanted FALSE)
      foreach(lib ${usage})
        if(lib MATCHES "${pattern}")
          set(wanted TRUE)
        endif()
      endforeach()
    endif()
    foreach(lib ${usage})
      if(lib MATCHES "^Qt6::")
        set(wanted FALSE)
      elseif(TARGET ${lib} AND NOT lib IN_LIST own)
        get_target_property(options ${lib} INTERFACE_COMPILE_OPTIONS)
        if(options)
          set(wanted FALSE)
        endif()
      endif()
    endforeach()
    if(sources AND wanted)
      target_precompile_headers(${target} REUSE_FROM ${precompiled})
    endif()
  endforeach()
endfunction()

# crvn_precompile_libraries(<dir>...): the standard headers the libraries' and programs'
# sources include most, for the targets of those of <dir>s that the build has. Only in the
# tree's own static builds: a shared build's sources begin with the header of what it
# exports, before any other, and the fuzzing build instruments the libraries alone.
function(crvn_precompile_libraries)
  if(NOT PROJECT_IS_TOP_LEVEL OR BUILD_SHARED_LIBS OR CRVN_FUZZ)
    return()
  endif()
  get_property(added DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/precompiled_std.cpp
       CONTENT "// The target that precompiles the libraries' standard headers.\n")
  add_library(crvn_std_precompiled OBJECT ${PROJECT_BINARY_DIR}/precompiled_std.cpp)
  target_precompile_headers(crvn_std_precompiled PRIVATE <algorithm> <array> <atomic> <cstdint>
    <cstring> <memory> <mutex> <new> <optional> <span> <string> <string_view> <vector>)
  foreach(dir ${ARGN})
    if(${PROJECT_SOURCE_DIR}/${dir} IN_LIST added)
      crvn_reuse_precompiled(${PROJECT_SOURCE_DIR}/${dir} crvn_std_precompiled "")
    endif()
  endforeach()
endfunction()
