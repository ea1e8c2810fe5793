# Run by cpack between its staging install and the packing (CPACK_PRE_BUILD_SCRIPTS). CMake
# makes the folders it installs into under the packager's umask, so a packager with 027 or 077
# would ship folders that only root can enter, and nobody else could run the programs. Every
# folder of a Debian package is 0755, whatever the umask (dpkg-buildpackage sets 022 for the
# same reason); the files have their modes from the install rules already.
set(modes OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(entry IN ITEMS "${CPACK_TEMPORARY_DIRECTORY}" LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" DIRECTORY_PERMISSIONS ${modes})
  endif()
endforeach()
