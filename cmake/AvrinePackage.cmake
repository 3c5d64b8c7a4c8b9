# The Debian package: `scripts/package` configures a Release build for /usr with AVRINE_PACKAGE=ON and
# runs CPack's DEB generator, whose dependencies come from the shared libraries (dpkg-shlibdeps).
include(GNUInstallDirs)

# What desktops and software centres read besides the programs.
string(TIMESTAMP AVRINE_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${PROJECT_SOURCE_DIR}/resources/metainfo/metainfo.xml.in
               ${PROJECT_BINARY_DIR}/resources/metainfo/${AVRINE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/resources/metainfo/${AVRINE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
configure_file(${PROJECT_SOURCE_DIR}/resources/polkit/helper.policy.in
               ${PROJECT_BINARY_DIR}/resources/polkit/${AVRINE_HELPER_ID}.policy @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/resources/polkit/${AVRINE_HELPER_ID}.policy
        DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)

# The package's maintainer scripts: stopping and disabling the helper when the package goes, and a purge
# taking away what enabling it made. Made in every build, so that their tests find them.
foreach(script prerm postrm postinst)
  configure_file(${PROJECT_SOURCE_DIR}/resources/debian/${script}.in ${PROJECT_BINARY_DIR}/debian/${script} @ONLY)
endforeach()

if(NOT AVRINE_PACKAGE)
  return()
endif()

# Man pages from the programs' own --help, made once the programs are built.
find_program(HELP2MAN help2man REQUIRED)
set(man_dir ${PROJECT_BINARY_DIR}/man)
set(man_pages)
function(avrine_man_page program section summary)
  # What --help cannot say (environment, files, exit status) comes from resources/man/<program>.h2m.
  set(include)
  set(include_file)
  if(EXISTS ${PROJECT_SOURCE_DIR}/resources/man/${program}.h2m)
    set(include_file ${PROJECT_SOURCE_DIR}/resources/man/${program}.h2m)
    set(include --include=${include_file})
  endif()
  add_custom_command(
    OUTPUT ${man_dir}/${program}.${section}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${HELP2MAN} --no-info --no-discard-stderr --section=${section} --version-string=${PROJECT_VERSION}
            --name=${summary} ${include} --output=${man_dir}/${program}.${section} $<TARGET_FILE:${program}>
    COMMAND gzip -9nf ${man_dir}/${program}.${section}
    DEPENDS ${program} ${include_file}
    COMMENT "Writing the man page of ${program}"
    VERBATIM)
  install(FILES ${man_dir}/${program}.${section}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  set(man_pages ${man_pages} ${man_dir}/${program}.${section}.gz PARENT_SCOPE)
endfunction()
avrine_man_page(avrine 1 "the battery and energy monitor")
avrine_man_page(avrine-widgets 1 "shows Avrine's widgets on the desktop")
avrine_man_page(avrine-helper 8 "the privileged charge helper of Avrine")
add_custom_target(avrine-man-pages ALL DEPENDS ${man_pages})

# Debian wants its copyright and a compressed changelog in the package's documentation folder.
set(changelog ${PROJECT_BINARY_DIR}/debian/changelog)
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${changelog}
     "avrine (${PROJECT_VERSION}) unstable; urgency=medium\n\n  * Release ${PROJECT_VERSION}.\n\n"
     " -- The Avrine developers <dev@avrine.invalid>  ${changelog_date}\n")
add_custom_command(OUTPUT ${changelog}.gz COMMAND gzip -9nkf ${changelog} DEPENDS ${changelog} VERBATIM)
add_custom_target(avrine-changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${changelog}.gz ${PROJECT_SOURCE_DIR}/resources/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME avrine)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Avrine developers <dev@avrine.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "battery and energy monitor for Linux laptops")
set(CPACK_PACKAGE_DESCRIPTION
    "Avrine lives in the system tray and tells how long the battery will last and\n"
    "until when, what is using it and how the battery ages, from a local history.\n"
    "Through a small privileged helper it can take over charging: a charge limit,\n"
    "Top Up, calibration, pausing while hot and discharging to the limit. Widgets\n"
    "show the battery on the desktop.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://avrine.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# pkexec for the helper's setup; xdg-open for links; systemd runs the helper.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec | policykit-1, systemd, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "power-profiles-daemon")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/prerm ${PROJECT_BINARY_DIR}/debian/postrm
                                       ${PROJECT_BINARY_DIR}/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
