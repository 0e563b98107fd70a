# Making the program's sounds: phrases spoken by flite's "slt" voice (a few by festival's HTS
# voice of the same speaker, where that comes out clearer), effects and songs rendered
# by zem-soundgen, and every file brought to its category's loudness (assets/loudness.txt) by
# zem-loudness. Each file is one build command, so files are made in parallel and each is made
# again only when its own recipe changes.
#
#   zem_speak(OUT TEXT OPTIONS)                 speaks TEXT into the WAV file OUT
#   zem_normalize_commands(IN OUT CATEGORY VAR)  the commands that normalise IN into OUT
#
# The build lists every phrase it speaks in <build>/spoken.tsv and every file it normalises in
# <build>/loudness.tsv, for the tests that listen to them.
find_program(ZEM_FLITE flite REQUIRED)
find_program(ZEM_TEXT2WAVE text2wave REQUIRED)  # festival, with festvox-us-slt-hts
find_program(ZEM_SOX sox REQUIRED)
find_program(ZEM_LAME lame REQUIRED)

set(ZEM_TRUE_PEAK_CEILING -1)  # dBTP, every category
set(ZEM_PHRASE_RATE 22050)     # Hz, 16-bit mono

set(zem_plan ${CMAKE_CURRENT_LIST_DIR}/../assets/loudness.txt)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zem_plan})
file(STRINGS ${zem_plan} zem_plan_lines)
foreach(line IN LISTS zem_plan_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  if(line MATCHES "^[ \t]*$")
    continue()
  endif()
  if(NOT line MATCHES "^[ \t]*([a-z]+)[ \t]+(-?[0-9]+(\\.[0-9]+)?)[ \t]*$")
    message(FATAL_ERROR "loudness.txt: expected \"<category> <target LUFS>\": ${line}")
  endif()
  set_property(GLOBAL PROPERTY ZEM_LOUDNESS_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()

# The name a generated file is listed by: its path in the program folder, else in the build.
function(zem_shown_name file out_var)
  file(RELATIVE_PATH rel ${ZEM_PROGRAM_DIR} ${file})
  if(rel MATCHES "^\\.\\./")
    file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${file})
  endif()
  set(${out_var} ${rel} PARENT_SCOPE)
endfunction()

# Lists FILE among the files whose loudness the tests check.
function(zem_record_loudness FILE CATEGORY)
  get_property(target GLOBAL PROPERTY ZEM_LOUDNESS_${CATEGORY})
  if(target STREQUAL "")
    message(FATAL_ERROR "${FILE}: no loudness category \"${CATEGORY}\" in assets/loudness.txt")
  endif()
  set_property(GLOBAL APPEND PROPERTY ZEM_LOUDNESS_FILES "${FILE}\t${CATEGORY}\t${target}")
endfunction()

# The commands that bring IN to CATEGORY's loudness in OUT, for add_custom_command.
function(zem_normalize_commands IN OUT CATEGORY out_var)
  zem_record_loudness(${OUT} ${CATEGORY})
  get_property(target GLOBAL PROPERTY ZEM_LOUDNESS_${CATEGORY})
  set(${out_var}
      COMMAND $<TARGET_FILE:zem-loudness> normalize ${IN} ${OUT} --target ${target}
              --ceiling ${ZEM_TRUE_PEAK_CEILING}
      PARENT_SCOPE)
endfunction()

# Speaks TEXT into OUT (16-bit mono 22,050 Hz, trimmed of the silence around it, normalised as
# speech). OPTIONS is empty or a comma-separated list of:
#   slow=FACTOR   stretch every sound by FACTOR (1.2 takes a fifth longer)
#   pitch=HZ      the voice's mean pitch (flite only; about 170 Hz unless set)
#   voice=hts     festival's HTS voice of the same speaker instead of flite's
#   say=TEXT      what the voice reads instead of TEXT, where another spelling is clearer; the
#                 phrase still says TEXT (and is listed with it)
# TEXT is what the file says; the caller adds OUT to a target's dependencies.
function(zem_speak OUT TEXT OPTIONS)
  set(say "${TEXT}")
  set(voice flite)
  set(slow 1)
  set(pitch "")
  string(REPLACE "," ";" option_list "${OPTIONS}")
  foreach(option IN LISTS option_list)
    string(STRIP "${option}" option)
    if(option STREQUAL "")
      continue()
    endif()
    if(option MATCHES "^slow=([0-9]+(\\.[0-9]+)?)$")
      set(slow ${CMAKE_MATCH_1})
    elseif(option MATCHES "^pitch=([0-9]+(\\.[0-9]+)?)$")
      set(pitch ${CMAKE_MATCH_1})
    elseif(option MATCHES "^voice=(flite|hts)$")
      set(voice ${CMAKE_MATCH_1})
    elseif(option MATCHES "^say=(.+)$")
      set(say "${CMAKE_MATCH_1}")
    else()
      message(FATAL_ERROR "${OUT}: unknown phrase option \"${option}\" (slow=, pitch=, voice=, say=)")
    endif()
  endforeach()
  if(slow LESS_EQUAL 0)
    message(FATAL_ERROR "${OUT}: slow= takes a factor above 0")
  endif()

  zem_shown_name(${OUT} shown)
  set(work ${CMAKE_BINARY_DIR}/spoken/${shown})
  string(REGEX REPLACE "\\.wav$" "" work ${work})
  # The text is the phrase's recipe: written only when it changes, so that only this phrase is
  # spoken again (the options are on the command line, which the build also watches).
  file(CONFIGURE OUTPUT ${work}.txt CONTENT "@say@\n" @ONLY)
  zem_normalize_commands(${work}.trimmed.wav ${OUT} speech normalize)
  if(voice STREQUAL "hts")
    if(NOT pitch STREQUAL "")
      message(FATAL_ERROR "${OUT}: pitch= is for flite's voice only")
    endif()
    # The HTS engine's "-r" is a speed: the inverse of the stretch.
    set(speak ${ZEM_TEXT2WAVE} -eval "(voice_cmu_us_slt_arctic_hts)"
        -eval "(set! hts_engine_params (append hts_engine_params (list (list \"-r\" (/ 1.0 ${slow})))))"
        ${work}.txt -o ${work}.voice.wav)
  else()
    set(speak ${ZEM_FLITE} -voice slt --setf duration_stretch=${slow})
    if(NOT pitch STREQUAL "")
      list(APPEND speak --setf int_f0_target_mean=${pitch})
    endif()
    list(APPEND speak -f ${work}.txt -o ${work}.voice.wav)
  endif()
  get_filename_component(out_dir ${OUT} DIRECTORY)
  get_filename_component(work_dir ${work} DIRECTORY)
  add_custom_command(
    OUTPUT ${OUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir} ${work_dir}
    COMMAND ${speak}
    COMMAND ${ZEM_SOX} -R -G ${work}.voice.wav -b 16 -c 1 -r ${ZEM_PHRASE_RATE} ${work}.trimmed.wav
            silence 1 0.01 0.1% reverse silence 1 0.01 0.1% reverse pad 0.01 0.04
    ${normalize}
    DEPENDS ${work}.txt zem-loudness
    COMMENT "Speaking ${shown}"
    VERBATIM)
  string(REGEX REPLACE "[\t\n]" " " listed "${TEXT}")
  set_property(GLOBAL APPEND PROPERTY ZEM_SPOKEN_PHRASES "${OUT}\t${listed}\t${shown}")
endfunction()

# Speaks every line "<file> | <text> [| <options>]" of the phrase list PHRASES (SHOWN names it in
# messages) into OUT_DIR/<file> and appends the files to the list OUT_VAR. A file under parts/ (a
# word that an effect mixes in) goes to PARTS_DIR instead and is not appended. A file must be a .wav
# path inside its folder.
function(zem_speak_phrases PHRASES SHOWN OUT_DIR PARTS_DIR OUT_VAR)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PHRASES})
  file(STRINGS ${PHRASES} phrase_lines)
  set(spoken ${${OUT_VAR}})
  foreach(line IN LISTS phrase_lines)
    if(line MATCHES "^[ \t]*(#.*)?$")
      continue()
    endif()
    if(NOT line MATCHES "^([^|]+)\\|([^|]+)(\\|(.*))?$")
      message(FATAL_ERROR "${SHOWN}: expected \"<file> | <text> [| <options>]\": ${line}")
    endif()
    string(STRIP "${CMAKE_MATCH_1}" file)
    string(STRIP "${CMAKE_MATCH_2}" text)
    string(STRIP "${CMAKE_MATCH_4}" options)
    if(NOT file MATCHES "^[A-Za-z0-9_][A-Za-z0-9_./-]*\\.wav$" OR file MATCHES "\\.\\.")
      message(FATAL_ERROR "${SHOWN}: \"${file}\" is not a .wav path inside its folder")
    endif()
    if(file MATCHES "^parts/" AND NOT PARTS_DIR STREQUAL "")
      zem_speak(${PARTS_DIR}/${file} "${text}" "${options}")
    else()
      zem_speak(${OUT_DIR}/${file} "${text}" "${options}")
      list(APPEND spoken ${OUT_DIR}/${file})
    endif()
  endforeach()
  set(${OUT_VAR} ${spoken} PARENT_SCOPE)
endfunction()

# Writes the lists of spoken and normalised files once every folder has added its own.
function(zem_write_sound_lists)
  foreach(list spoken:ZEM_SPOKEN_PHRASES loudness:ZEM_LOUDNESS_FILES)
    string(REPLACE ":" ";" pair ${list})
    list(GET pair 0 name)
    list(GET pair 1 property)
    get_property(entries GLOBAL PROPERTY ${property})
    list(JOIN entries "\n" content)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${name}.tsv CONTENT "@content@\n" @ONLY)
  endforeach()
  # The texts of the sounds the game plays, for the system voice: "<name>\t<text>", the name
  # being the file's path in the program folder (a shipped table's own phrase:
  # tables/<table>/<file>, as the game names it by the table and the sound).
  get_property(entries GLOBAL PROPERTY ZEM_SPOKEN_PHRASES)
  set(index)
  foreach(entry IN LISTS entries)
    string(REPLACE "\t" ";" fields "${entry}")
    list(GET fields 1 text)
    list(GET fields 2 shown)
    if(shown MATCHES "^(sounds|tables)/")
      list(APPEND index "${shown}\t${text}")
    endif()
  endforeach()
  list(JOIN index "\n" content)
  file(CONFIGURE OUTPUT ${ZEM_PROGRAM_DIR}/phrases.tsv CONTENT "@content@\n" @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zem_write_sound_lists)
