# The Debian package: `cpack -G DEB` in the build folder (or `cmake --build ... --target
# package`) makes kantorix_<version>_<arch>.deb from the install rules, prefix /usr. Its
# dependencies are worked out by dpkg-shlibdeps from what the programs and bundles link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kantorix)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Kantorix developers")
set(CPACK_PACKAGE_CONTACT "The Kantorix developers <kantorix@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time pitch tracker for singers")
# Lines of at most 79 characters: the control file indents each by one, and lintian warns
# about a line longer than 80.
set(CPACK_PACKAGE_DESCRIPTION
    "Kantorix listens to a voice or an instrument and shows the sung note with
its octave and accidental, the measured and the ideal frequency, the deviation
in cents on a tuning meter, the input level and a scrolling trace of the pitch
over the twelve semitones. Note buttons play reference tones; sound back plays
the correct pitch of a note held out of tune.
.
The package holds kantorix-host (the program, live from JACK or PipeWire, or
on audio files), the effect KantorixAU with its editor, its LV2 form,
kantorix-trace for trace files and kantorix-validate.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries, which dpkg-shlibdeps must not look for in other packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/kantorix-${PROJECT_VERSION}-Linux/usr/lib/kantorix")
# The fonts the editor draws its text with (the sharp and flat signs among it).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-jack | jackd2")

# What a Debian package carries beside the program: its copyright and changelog (the
# changelog of a native package, the version having no Debian revision).
set(doc_dir "${CMAKE_BINARY_DIR}/package")
configure_file("${CMAKE_SOURCE_DIR}/resources/package/changelog.in" "${doc_dir}/changelog" @ONLY)
add_custom_command(OUTPUT "${doc_dir}/changelog.gz"
  COMMAND gzip -9nkf "${doc_dir}/changelog"
  DEPENDS "${doc_dir}/changelog" VERBATIM)
add_custom_target(kantorix_package_docs ALL DEPENDS "${doc_dir}/changelog.gz")
install(FILES "${CMAKE_SOURCE_DIR}/resources/package/copyright" "${doc_dir}/changelog.gz"
        DESTINATION share/doc/kantorix)
# Folders 0755 whatever the packager's umask.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/KantorixPackageModes.cmake")
include(CPack)
