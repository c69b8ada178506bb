# Run by cpack after it made the Debian packages (CPACK_POST_BUILD_SCRIPTS), to mend what
# CPack's Debian generator gets wrong:
# - a package with a shared library gets postinst and postrm scripts that call ldconfig.
#   Debian runs ldconfig through a trigger instead, once for all packages installed
#   together, and a postrm keeps a removed package in dpkg's database until it is purged.
#   So the scripts go, and a package that holds a shared library gets the trigger;
# - a -dbgsym package's md5sums names the files by their paths in the build folder, and it
#   has no documentation folder: the sums are made again, and its folder is a link to the
#   one of the library it belongs to (which holds the copyright and changelog), as
#   Debian's own debug packages do.
cmake_policy(VERSION 3.25)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.d?deb$")
    continue()
  endif()
  find_program(CRVN_DPKG_DEB dpkg-deb REQUIRED)
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${CRVN_DPKG_DEB} -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  file(GLOB_RECURSE libraries LIST_DIRECTORIES false ${tree}/usr/lib/*.so.*)
  list(FILTER libraries EXCLUDE REGEX "/usr/lib/debug/")
  if(libraries)
    file(WRITE ${tree}/DEBIAN/triggers "activate-noawait ldconfig\n")
  endif()
  execute_process(COMMAND ${CRVN_DPKG_DEB} -f ${deb} Package OUTPUT_VARIABLE package
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(package MATCHES "^(.*)-dbgsym$")
    file(MAKE_DIRECTORY ${tree}/usr/share/doc)
    file(CREATE_LINK ${CMAKE_MATCH_1} ${tree}/usr/share/doc/${package} SYMBOLIC)
  endif()
  set(sums "")
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/*)
  list(SORT files)
  foreach(file IN LISTS files)
    if(NOT IS_SYMLINK ${tree}/${file})
      file(MD5 ${tree}/${file} sum)
      string(APPEND sums "${sum}  ${file}\n")
    endif()
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
  execute_process(COMMAND ${CRVN_DPKG_DEB} --root-owner-group -Zxz -b ${tree} ${deb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
