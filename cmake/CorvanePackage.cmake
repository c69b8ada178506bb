# Install rules, the CMake package, the pkg-config file and the Debian package of the
# library and its Qt bridge. Included once every folder has declared its targets.
#
#   include/corvane/{platform,imagelist,imagelist_qt}/...  the public headers
#   lib/libcorvane_imagelist{.a,.so}, lib/libcorvane_imagelist_qt{.a,.so}
#   lib/cmake/CorvaneImageList/      find_package(CorvaneImageList 1.1 CONFIG)
#   lib/pkgconfig/corvane-imagelist.pc, corvane-imagelist-qt.pc
include(CMakePackageConfigHelpers)

set(crvn_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/CorvaneImageList)

# The bridge is its own export set, so that a program without Qt still gets the library.
set(crvn_exports CorvaneImageListTargets)
if(TARGET corvane_imagelist_qt)
  list(APPEND crvn_exports CorvaneImageListQtTargets)
endif()
foreach(export ${crvn_exports})
  if(export STREQUAL CorvaneImageListTargets)
    set(target corvane_imagelist)
  else()
    set(target corvane_imagelist_qt)
  endif()
  install(TARGETS ${target} EXPORT ${export}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT ${export} NAMESPACE Corvane:: DESTINATION ${crvn_package_dir})
endforeach()

# The config finds what the installed targets link: libpng and libdeflate for a static
# library (a shared one carries them), Qt6 Gui for the bridge.
if(BUILD_SHARED_LIBS)
  set(CRVN_NEEDS_PNG FALSE)
else()
  set(CRVN_NEEDS_PNG TRUE)
endif()
if(TARGET corvane_imagelist_qt)
  set(CRVN_HAS_QT TRUE)
else()
  set(CRVN_HAS_QT FALSE)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/CorvaneImageListConfig.cmake.in
  ${PROJECT_BINARY_DIR}/CorvaneImageListConfig.cmake INSTALL_DESTINATION ${crvn_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/CorvaneImageListConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/CorvaneImageListConfig.cmake
              ${PROJECT_BINARY_DIR}/CorvaneImageListConfigVersion.cmake
        DESTINATION ${crvn_package_dir})

# pkg-config: the prefix is found from the file's own place, so the package can move.
file(RELATIVE_PATH crvn_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" crvn_pc_to_prefix "${crvn_pc_to_prefix}")
if(BUILD_SHARED_LIBS)
  set(CRVN_PC_REQUIRES "")
else()
  set(CRVN_PC_REQUIRES "Requires: libpng libdeflate")
endif()
set(crvn_pc_files corvane-imagelist)
if(CRVN_HAS_QT)
  list(APPEND crvn_pc_files corvane-imagelist-qt)
endif()
foreach(pc ${crvn_pc_files})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane-imagelist)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Keyed image list: equally sized images addressed by position or text key, with a Qt bridge")
set(CPACK_PACKAGE_CONTACT "Corvane image list developers <imagelist@corvane.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpng16-16, libdeflate0, libstdc++6")
if(CRVN_HAS_QT)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libqt6gui6")
endif()
set(CPACK_PACKAGE_FILE_NAME_BASE corvane-imagelist)
include(CPack)
