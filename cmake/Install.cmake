# What `cmake --install BUILD --prefix P` puts where (GNUInstallDirs), in components a package
# can take apart: "game-programs" (the game and zem-table), "game" (everything they read, the
# desktop files, icons and man pages) and "board" (the score board server and its load
# tool).
#
#   P/bin/zem-pinball, P/bin/zem-table                 the programs
#   P/share/zem-pinball/sounds/, phrases.tsv           the generated sounds and their texts
#   P/share/zem-pinball/tables/*.qmt, title_*.wav      the shipped tables and their spoken titles
#   P/share/applications, metainfo, icons/hicolor      the desktop's entry, metadata and icons
#   P/share/man/man6, man1, man8                       the man pages
#
# The game finds its data folder from its own place (ZEM_DATA_FROM_PROGRAM, src/CMakeLists.txt),
# so a moved prefix keeps working. It never writes there: settings, the speech cache and the
# player's own tables live in the XDG folders.
set(ZEM_INSTALL_DATA ${CMAKE_INSTALL_DATADIR}/zem-pinball)

# The game's programs are a component of their own ("game-programs"), which the Debian package
# (cmake/Package.cmake) replaces with their copies in /usr/games, where Debian keeps a game's
# programs; from there too the data folder is ../share/zem-pinball.
install(TARGETS zem-pinball zem-table RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT game-programs)
install(DIRECTORY ${ZEM_PROGRAM_DIR}/sounds DESTINATION ${ZEM_INSTALL_DATA} COMPONENT game)
install(FILES ${ZEM_PROGRAM_DIR}/phrases.tsv DESTINATION ${ZEM_INSTALL_DATA} COMPONENT game)
install(DIRECTORY ${ZEM_PROGRAM_DIR}/tables DESTINATION ${ZEM_INSTALL_DATA} COMPONENT game
        FILES_MATCHING PATTERN "*.qmt" PATTERN "title_*.wav")

if(ZEM_BOARD)
  install(TARGETS zem-board zem-board-load RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT board)
endif()
