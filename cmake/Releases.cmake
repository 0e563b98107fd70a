# Reads docs/releases.txt, the project's release history: "VERSION YYYY-MM-DD" lines, newest
# first, each followed by its "- " notes. Both the AppStream metadata (desktop/CMakeLists.txt) and
# the Debian changelogs (cmake/DebianChangelog.cmake) are written from what this reads.
#
#   zem_read_releases(FILE PREFIX)
# sets, in the caller's scope, PREFIX_COUNT and for each release I (0 the newest) PREFIX_I_VERSION,
# PREFIX_I_DATE, PREFIX_I_YEAR, PREFIX_I_MONTH, PREFIX_I_DAY and PREFIX_I_NOTES (a list). A line
# that is neither stops the configuration with the line. A list cannot hold a ";", so each ";" of a
# note stands as ${ZEM_RELEASE_SEMICOLON} in it: string(REPLACE) it back where the note is written.
string(ASCII 30 ZEM_RELEASE_SEMICOLON)
function(zem_read_releases file prefix)
  file(STRINGS ${file} lines)
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "^([0-9]+\\.[0-9]+\\.[0-9]+) (([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9]))$")
      set(i ${count})
      math(EXPR count "${count} + 1")
      set(${prefix}_${i}_VERSION ${CMAKE_MATCH_1} PARENT_SCOPE)
      set(${prefix}_${i}_DATE ${CMAKE_MATCH_2} PARENT_SCOPE)
      set(${prefix}_${i}_YEAR ${CMAKE_MATCH_3} PARENT_SCOPE)
      set(${prefix}_${i}_MONTH ${CMAKE_MATCH_4} PARENT_SCOPE)
      set(${prefix}_${i}_DAY ${CMAKE_MATCH_5} PARENT_SCOPE)
      set(notes_${i} "")
    elseif(line MATCHES "^- (.+)$" AND count GREATER 0)
      string(REPLACE ";" "${ZEM_RELEASE_SEMICOLON}" note "${CMAKE_MATCH_1}")
      list(APPEND notes_${i} "${note}")
      set(${prefix}_${i}_NOTES "${notes_${i}}" PARENT_SCOPE)
    else()
      message(FATAL_ERROR "${file}: \"${line}\" is neither \"VERSION YYYY-MM-DD\" nor a \"- \" note of one")
    endif()
  endforeach()
  set(${prefix}_COUNT ${count} PARENT_SCOPE)
endfunction()
