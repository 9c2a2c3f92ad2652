# Install layout for a Linux desktop and the Debian package.
#   <prefix>/bin/quelmix                               (src/CMakeLists.txt)
#   <prefix>/share/applications/quelmix.desktop
#   <prefix>/share/icons/hicolor/<N>x<N>/apps/quelmix.png, .../scalable/apps/quelmix.svg
#   <prefix>/share/metainfo/io.github.quelmix.Quelmix.metainfo.xml
#   <prefix>/share/man/man1/quelmix.1.gz              (from quelmix --man)
#   <prefix>/share/bash-completion/completions/quelmix (from quelmix --completion bash)
#   <prefix>/share/zsh/vendor-completions/_quelmix     (prefix /usr; else zsh/site-functions)
#   <prefix>/share/doc/quelmix/copyright, changelog.gz
# AppPaths recognises an installed binary by share/applications/quelmix.desktop beside its bin
# folder: moving the desktop entry would make an installed binary keep its files in bin/.
include(GNUInstallDirs)

set(QUELMIX_DATA ${PROJECT_SOURCE_DIR}/data)
set(QUELMIX_METAINFO io.github.quelmix.Quelmix.metainfo.xml)

install(FILES ${QUELMIX_DATA}/quelmix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUELMIX_DATA}/${QUELMIX_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${QUELMIX_DATA}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quelmix)

# Shell completions from the built program, written the way the manual page is.
set(completion_dir ${CMAKE_BINARY_DIR}/completions)
add_custom_command(OUTPUT ${completion_dir}/completions.stamp
  COMMAND ${CMAKE_COMMAND} -DQUELMIX=$<TARGET_FILE:quelmix> -DOUT=${completion_dir}
          -P ${PROJECT_SOURCE_DIR}/cmake/GenerateCompletions.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${completion_dir}/completions.stamp
  DEPENDS quelmix ${PROJECT_SOURCE_DIR}/cmake/GenerateCompletions.cmake
  COMMENT "Writing the shell completions from quelmix --completion"
  VERBATIM)
add_custom_target(quelmix_completions ALL DEPENDS ${completion_dir}/completions.stamp)
# bash-completion looks in share/bash-completion/completions of /usr, /usr/local and
# ${XDG_DATA_HOME:-~/.local/share}, so one place serves every prefix.
install(FILES ${completion_dir}/quelmix DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions OPTIONAL)
# zsh: under /usr (or the package's staged usr tree) in Debian's vendor-completions; under any
# other prefix in site-functions, which zsh searches for /usr/local (for another prefix, such as
# ~/.local, the user adds it to fpath). The prefix is the one given at install time.
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"(^|/)usr/?$\")
    set(quelmix_zsh_dir vendor-completions)
  else()
    set(quelmix_zsh_dir site-functions)
  endif()
  if(EXISTS \"${completion_dir}/_quelmix\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/\${quelmix_zsh_dir}\"
         TYPE FILE FILES \"${completion_dir}/_quelmix\")
  endif()")

# The changelog goes compressed, the way Debian keeps them; -n leaves name and time out so the
# same text gives the same bytes.
find_program(QUELMIX_GZIP gzip)
if(QUELMIX_GZIP)
  set(changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND ${QUELMIX_GZIP} -9nc ${QUELMIX_DATA}/changelog > ${changelog}
    DEPENDS ${QUELMIX_DATA}/changelog)
  add_custom_target(quelmix_changelog ALL DEPENDS ${changelog})
else()
  set(changelog ${QUELMIX_DATA}/changelog)
endif()
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quelmix)

# Program icon, drawn at build time in every size the desktops ask for.
set(QUELMIX_ICON_SIZES 16 22 24 32 48 64 128 256)
set(icon_root ${CMAKE_BINARY_DIR}/icons/hicolor)
add_executable(render_icons ${PROJECT_SOURCE_DIR}/tools/render_icons.cpp)
target_link_libraries(render_icons PRIVATE quelmix_gui)
set(icon_files)
foreach(size IN LISTS QUELMIX_ICON_SIZES)
  list(APPEND icon_files ${icon_root}/${size}x${size}/apps/quelmix.png)
  install(FILES ${icon_root}/${size}x${size}/apps/quelmix.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:render_icons> ${icon_root} ${QUELMIX_ICON_SIZES}
  DEPENDS render_icons
  COMMENT "Drawing the program icon"
  VERBATIM)
add_custom_target(quelmix_icons ALL DEPENDS ${icon_files})
install(FILES ${QUELMIX_DATA}/icons/quelmix.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual page from the built program. Only a stamp is declared as output: a program that cannot
# write the page yet must not make every build run it again.
set(man_dir ${CMAKE_BINARY_DIR}/man)
add_custom_command(OUTPUT ${man_dir}/quelmix.1.stamp
  COMMAND ${CMAKE_COMMAND} -DQUELMIX=$<TARGET_FILE:quelmix> -DOUT=${man_dir} -DGZIP=${QUELMIX_GZIP}
          -P ${PROJECT_SOURCE_DIR}/cmake/GenerateManPage.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${man_dir}/quelmix.1.stamp
  DEPENDS quelmix ${PROJECT_SOURCE_DIR}/cmake/GenerateManPage.cmake
  COMMENT "Writing the manual page from quelmix --man"
  VERBATIM)
add_custom_target(quelmix_man ALL DEPENDS ${man_dir}/quelmix.1.stamp)
install(FILES ${man_dir}/quelmix.1.gz ${man_dir}/quelmix.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)

# Debian package: quelmix_<version>_<arch>.deb
set(QUELMIX_PACKAGE_MAINTAINER "Quelmix developers <quelmix@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelmix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quelmix)
set(CPACK_PACKAGE_CONTACT ${QUELMIX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Game Boy flash cartridge programmer for the GB Exchanger")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUELMIX_PACKAGE_MAINTAINER})
# The long description; CPack puts the summary above it as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quelmix drives the GB Exchanger programmer with its Doctor GB Card on the
PC's parallel port: it writes ROM images into the cartridge's flash and
verifies them, backs up the cartridge ROM, copies the battery-backed save
RAM to and from files, erases flash or save RAM, and packs several games
behind a menu program into one multi-game image. It lists the games of a
folder with their cartridge header information, starts an emulator on a
game, and has a simulated programmer for use without the hardware.")
# dpkg-shlibdeps (from dpkg-dev) turns the binary's libraries into Depends: libqt6widgets6 and so on.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Platform plugins are loaded at run time, out of dpkg-shlibdeps' sight. On Debian 12 libqt6gui6
# carries xcb and offscreen itself; qt6-qpa-plugins adds the rest and is what Qt programs recommend.
# bash-completion loads the bash completion.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, bash-completion")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The install tests install this build into a scratch prefix, so they need the icons and the
# manual page built, and the cmake that does the install.
if(TARGET test_system_packaging)
  target_compile_definitions(test_system_packaging PRIVATE QUELMIX_CMAKE_COMMAND="${CMAKE_COMMAND}")
  add_dependencies(test_system_packaging quelmix_icons quelmix_man quelmix_completions)
endif()
