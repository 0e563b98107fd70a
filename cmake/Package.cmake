# Debian packages, made by CPack from the install components (cmake/Install.cmake):
#   zem-pinball   components game and game-deb: the game and zem-table (in /usr/games), sounds,
#                 tables, desktop files, icons and man pages
#   zem-board     components board and board-deb: the server, zem-board-load, their man pages, the
#                 systemd unit, its conffile /etc/zem-board/zem-board.conf and its drop-ins
# The "-deb" components hold what only a package has (the Debian changelog and copyright file, the
# unit and its /etc file, the maintainer scripts' work); they are left out of a plain
# `cmake --install`, which installs under its prefix alone.
#   cpack --config BUILD/CPackConfig.cmake -B DIR      DIR/zem-pinball_1.3.0-1_amd64.deb, ...
# Each package's Depends come from the libraries its programs link (dpkg-shlibdeps); zem-board's
# also names adduser, which its postinst runs. zem-pinball recommends the speech service and the
# message box's font.
set(ZEM_PACKAGE_MAINTAINER "Zem Pinball Vantor maintainers <maintainers@zempinball.net>"
    CACHE STRING "The Maintainer of the Debian packages, and the signer of their changelogs")
set(ZEM_PACKAGE_REVISION 1 CACHE STRING "The Debian revision of the packages (VERSION-REVISION)")
set(package_dir ${PROJECT_SOURCE_DIR}/packaging)
set(board_dir ${package_dir}/zem-board)
set(package_out ${CMAKE_BINARY_DIR}/packaging)

configure_file(${package_dir}/copyright.in ${package_out}/copyright @ONLY)
set(package_outputs)
function(zem_package_docs package component)
  set(changelog ${package_out}/${package}/changelog.Debian.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -DRELEASES=${PROJECT_SOURCE_DIR}/docs/releases.txt -DPACKAGE=${package}
            -DREVISION=${ZEM_PACKAGE_REVISION} -DMAINTAINER=${ZEM_PACKAGE_MAINTAINER} -DOUTPUT=${changelog}
            -P ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/releases.txt ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
            ${PROJECT_SOURCE_DIR}/cmake/Releases.cmake
    COMMENT "Writing the Debian changelog of ${package}"
    VERBATIM)
  set(package_outputs ${package_outputs} ${changelog} PARENT_SCOPE)
  install(FILES ${package_out}/copyright ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()

zem_package_docs(zem-pinball game-deb)
install(TARGETS zem-pinball zem-table RUNTIME DESTINATION games COMPONENT game-deb EXCLUDE_FROM_ALL)
set(groups zem-pinball)
set(components game game-deb)
if(ZEM_BOARD)
  zem_package_docs(zem-board board-deb)
  install(FILES ${board_dir}/zem-board.service DESTINATION /lib/systemd/system COMPONENT board-deb EXCLUDE_FROM_ALL)
  install(FILES ${board_dir}/zem-board.conf DESTINATION /etc/zem-board COMPONENT board-deb EXCLUDE_FROM_ALL)
  install(FILES ${board_dir}/low-port.conf ${board_dir}/tls.conf
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zem-board/systemd COMPONENT board-deb EXCLUDE_FROM_ALL)
  list(APPEND groups zem-board)
  list(APPEND components board board-deb)
endif()
add_custom_target(zem_package_files ALL DEPENDS ${package_outputs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zem-pinball)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZEM_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZEM_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_ZEM-PINBALL_PACKAGE_NAME zem-pinball)
set(CPACK_DEBIAN_ZEM-PINBALL_PACKAGE_SECTION games)
# The message box draws its text in DejaVu Sans (without a font it is SDL's plainer box).
set(CPACK_DEBIAN_ZEM-PINBALL_PACKAGE_RECOMMENDS "speech-dispatcher, fonts-dejavu-core")
set(CPACK_DEBIAN_ZEM-PINBALL_DESCRIPTION "pinball game played entirely by ear
Zem Pinball Vantor is a pinball game played by ear. There is nothing to
see: every menu is spoken, and the ball, the flippers and every element of
the table are heard where they are, across the stereo field, so a player
who cannot see the screen plays as well as one who can.
.
Four tables come with the game. Players build their own tables with
zem-table, and post their best scores to a score board (zem-board).")

set(CPACK_DEBIAN_ZEM-BOARD_PACKAGE_NAME zem-board)
set(CPACK_DEBIAN_ZEM-BOARD_PACKAGE_SECTION net)
set(CPACK_DEBIAN_ZEM-BOARD_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_ZEM-BOARD_PACKAGE_CONTROL_EXTRA ${board_dir}/postinst ${board_dir}/prerm ${board_dir}/postrm
    ${board_dir}/conffiles)
set(CPACK_DEBIAN_ZEM-BOARD_DESCRIPTION "score board server for Zem Pinball Vantor
zem-board keeps the best scores that players' games of Zem Pinball Vantor
post to it, and serves each table's board as a web page anyone may read.
Accounts and scores are kept in SQLite or PostgreSQL; it serves HTTP or
HTTPS itself, with limits per client address, and runs as a hardened
systemd service under its own system user.
.
The package also holds zem-board-load, which measures a board under many
clients posting at once.")

include(CPack)
cpack_add_component_group(zem-pinball)
cpack_add_component(game GROUP zem-pinball)
cpack_add_component(game-deb GROUP zem-pinball)
if(ZEM_BOARD)
  cpack_add_component_group(zem-board)
  cpack_add_component(board GROUP zem-board)
  cpack_add_component(board-deb GROUP zem-board)
endif()
