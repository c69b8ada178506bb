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
