# Install rules, the CMake package, the pkg-config files and the Debian packages of the
# library and its Qt bridge (MIT licence: LICENSE). Included once every folder has declared
# its targets.
#
#   include/corvane/{platform,imagelist,imagelist_qt}/...  the public headers
#   <libdir>/libcorvane_imagelist{.a,.so.3}, <libdir>/libcorvane_imagelist_qt{.a,.so.3}
#   <libdir>/cmake/CorvaneImageList/      find_package(CorvaneImageList 3.0 CONFIG)
#   <libdir>/pkgconfig/corvane-imagelist.pc, corvane-imagelist-qt.pc
#   share/doc/<package>/copyright        the licence, once for each Debian package
#   share/doc/<package>/changelog.gz     its Debian changelog (a native package's name)
# <libdir> is lib, or lib/<multiarch> (lib/x86_64-linux-gnu) with CMAKE_INSTALL_PREFIX=/usr.
#
# Each file belongs to one component, which is one Debian package:
#   runtime  libcorvane-imagelist3       the shared library
#   dev      libcorvane-imagelist-dev    headers, the .so link or the static archive, the
#                                        CMake package, corvane-imagelist.pc
#   qt       libcorvane-imagelist-qt3    the shared Qt bridge
#   qt-dev   libcorvane-imagelist-qt-dev its headers, link, CMake targets and .pc, so that
#                                        the library's own -dev does not pull in Qt's
include(CMakePackageConfigHelpers)

set(crvn_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/CorvaneImageList)
set(crvn_deb_runtime libcorvane-imagelist${PROJECT_VERSION_MAJOR})
set(crvn_deb_dev libcorvane-imagelist-dev)
set(crvn_deb_qt libcorvane-imagelist-qt${PROJECT_VERSION_MAJOR})
set(crvn_deb_qt_dev libcorvane-imagelist-qt-dev)
# The packages' maintainer, who also signs their changelogs.
set(CPACK_PACKAGE_CONTACT "Corvane image list developers <imagelist@corvane.invalid>")

if(TARGET corvane_imagelist_qt)
  set(CRVN_HAS_QT TRUE)
else()
  set(CRVN_HAS_QT FALSE)
endif()

# The bridge is its own export set, so that a program without Qt still gets the library.
install(TARGETS corvane_imagelist EXPORT CorvaneImageListTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT CorvaneImageListTargets NAMESPACE Corvane:: DESTINATION ${crvn_package_dir}
  COMPONENT dev)
if(CRVN_HAS_QT)
  install(TARGETS corvane_imagelist_qt EXPORT CorvaneImageListQtTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT qt NAMELINK_COMPONENT qt-dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT qt-dev
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT qt-dev)
  install(EXPORT CorvaneImageListQtTargets NAMESPACE Corvane:: DESTINATION ${crvn_package_dir}
    COMPONENT qt-dev)
endif()

# The licence beside each package's files, where Debian looks for it.
set(crvn_components runtime dev)
set(crvn_deb_names ${crvn_deb_runtime} ${crvn_deb_dev})
if(CRVN_HAS_QT)
  list(APPEND crvn_components qt qt-dev)
  list(APPEND crvn_deb_names ${crvn_deb_qt} ${crvn_deb_qt_dev})
endif()
# Beside it the Debian changelog, compressed as Debian's tools want it (-9, no name or time
# in the header, so the package is the same at every build).
find_program(CRVN_GZIP gzip)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md crvn_release REGEX "^## ${PROJECT_VERSION} \\(")
if(CRVN_GZIP AND crvn_release MATCHES "\\(([0-9]+-[0-9]+-[0-9]+)\\)")
  execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_1} 00:00:00 UTC" OUTPUT_VARIABLE CRVN_DEB_DATE
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
elseif(CRVN_GZIP)
  message(FATAL_ERROR "CHANGELOG.md has no entry '## ${PROJECT_VERSION} (YYYY-MM-DD)' for the "
    "Debian changelog")
endif()
foreach(component name IN ZIP_LISTS crvn_components crvn_deb_names)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE RENAME copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name} COMPONENT ${component})
  if(CRVN_GZIP)
    set(crvn_changelog ${PROJECT_BINARY_DIR}/debian/${name}/changelog)
    set(CRVN_DEB_PACKAGE ${name})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-changelog.in ${crvn_changelog} @ONLY)
    execute_process(COMMAND ${CRVN_GZIP} -9nf ${crvn_changelog} COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${crvn_changelog}.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name}
            COMPONENT ${component})
  endif()
endforeach()

# A static library leaves its own dependencies to the program: the config finds libpng and
# zlib (which the list files' chunks use directly) and libdeflate (which compresses the files
# written); a shared one carries them. SVG needs none: the decoder program draws it.
# Qt6 Gui is found for the bridge.
if(BUILD_SHARED_LIBS)
  set(CRVN_NEEDS_PNG FALSE)
  set(CRVN_STATIC_SVG FALSE)
else()
  set(CRVN_NEEDS_PNG TRUE)
  set(CRVN_STATIC_SVG ${CRVN_SVG})
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/CorvaneImageListConfig.cmake.in
  ${PROJECT_BINARY_DIR}/CorvaneImageListConfig.cmake INSTALL_DESTINATION ${crvn_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/CorvaneImageListConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/CorvaneImageListConfig.cmake
              ${PROJECT_BINARY_DIR}/CorvaneImageListConfigVersion.cmake
        DESTINATION ${crvn_package_dir} COMPONENT dev)

# pkg-config: the prefix is found from the file's own place, so the package can move. The
# static archive is then the only library, so every link of it names libpng, zlib and
# libdeflate.
file(RELATIVE_PATH crvn_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" crvn_pc_to_prefix "${crvn_pc_to_prefix}")
if(BUILD_SHARED_LIBS)
  set(CRVN_PC_REQUIRES "")
else()
  set(CRVN_PC_REQUIRES "Requires: libpng zlib libdeflate")
endif()
set(crvn_pc_files corvane-imagelist)
set(crvn_pc_components dev)
if(CRVN_HAS_QT)
  list(APPEND crvn_pc_files corvane-imagelist-qt)
  list(APPEND crvn_pc_components qt-dev)
endif()
foreach(pc component IN ZIP_LISTS crvn_pc_files crvn_pc_components)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT ${component})
endforeach()

# The packages are the project's own: a project that builds this one inside it keeps its.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

# cpack -G DEB in a build folder configured with -DCMAKE_INSTALL_PREFIX=/usr (so that the
# libraries go to the multiarch folder) and -DBUILD_SHARED_LIBS=ON: one package per
# component, their dependencies on other packages computed from the libraries
# (dpkg-shlibdeps), on each other stated with the exact version. A library package has a
# shlibs file (so that programs packaged on it depend on this version or later), its
# library stripped, with the debugging symbols in a -dbgsym package beside it (from a build
# with -g, RelWithDebInfo), and ldconfig run by a trigger instead of maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane-imagelist)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane image list developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${crvn_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Where dpkg-shlibdeps finds our own library, which the bridge links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src/imagelist)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://corvane.invalid/imagelist")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CorvaneDebTriggers.cmake)
set(crvn_exact "(= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${crvn_deb_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# Debian's descriptions: a summary, then lines of at most 80 characters (CPack puts the
# space in front of each).
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Keyed image list\n\
Equally sized images addressed by position or by text key, drawn in four\n\
looks, with the platform layer of bitmaps, device contexts, icons and image\n\
files under them.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${crvn_deb_dev})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${crvn_deb_runtime} ${crvn_exact}")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Keyed image list - development files\n\
Headers, the CMake package CorvaneImageList and the pkg-config file\n\
corvane-imagelist.")

set(CPACK_DEBIAN_QT_PACKAGE_NAME ${crvn_deb_qt})
set(CPACK_DEBIAN_QT_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_QT_PACKAGE_DEPENDS "${crvn_deb_runtime} ${crvn_exact}")
set(CPACK_COMPONENT_QT_DESCRIPTION "Keyed image list - Qt bridge\n\
List images, pictures and device contexts as Qt images, pixmaps and icons, and\n\
a list model over one keyed image list.")

set(CPACK_DEBIAN_QT-DEV_PACKAGE_NAME ${crvn_deb_qt_dev})
set(CPACK_DEBIAN_QT-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_QT-DEV_PACKAGE_DEPENDS
  "${crvn_deb_dev} ${crvn_exact}, ${crvn_deb_qt} ${crvn_exact}, qt6-base-dev")
set(CPACK_COMPONENT_QT-DEV_DESCRIPTION "Keyed image list - Qt bridge development files\n\
Headers of the Qt bridge, its CMake targets (COMPONENTS qt) and the pkg-config\n\
file corvane-imagelist-qt.")

# Refuses a Debian package whose libraries would not be in the multiarch folder.
configure_file(${PROJECT_SOURCE_DIR}/cmake/CorvaneCPackOptions.cmake.in
  ${PROJECT_BINARY_DIR}/CorvaneCPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CorvaneCPackOptions.cmake)
include(CPack)
