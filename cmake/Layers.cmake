# The picture of the program's libraries: CMake's own graph of the targets (--graphviz), kept to
# the game's libraries and programs and the outside libraries they link, drawn by Graphviz's dot
# into build/layers.svg. Made by every build when dot is there; without it there is no picture and
# nothing else changes. The README shows docs/layers.svg, a copy of it.
find_program(ZEM_DOT dot)
if(ZEM_DOT)
  set(layers_dir ${CMAKE_BINARY_DIR}/layers)
  file(GLOB ZEM_LAYER_LISTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/CMakeLists.txt
       ${PROJECT_SOURCE_DIR}/src/*/CMakeLists.txt ${PROJECT_SOURCE_DIR}/tools/zem-table/CMakeLists.txt)
  # CMake draws its graph while it configures, so the project is configured once more on its own
  # in build/layers/tree (never the build's own tree while it builds).
  configure_file(${CMAKE_CURRENT_LIST_DIR}/LayersGraphViz.cmake ${layers_dir}/tree/CMakeGraphVizOptions.cmake COPYONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/layers.svg
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${layers_dir}/tree -G ${CMAKE_GENERATOR}
            -DZEM_BENCH=OFF -DZEM_TESTS=${ZEM_TESTS} -DZEM_BOARD=${ZEM_BOARD} --graphviz=${layers_dir}/layers.dot > /dev/null
    COMMAND ${ZEM_DOT} -Tsvg -Grankdir=BT ${layers_dir}/layers.dot -o ${CMAKE_BINARY_DIR}/layers.svg
    DEPENDS ${ZEM_LAYER_LISTS} ${CMAKE_CURRENT_LIST_DIR}/LayersGraphViz.cmake
    COMMENT "Drawing the libraries' layers (layers.svg)")
  add_custom_target(layers ALL DEPENDS ${CMAKE_BINARY_DIR}/layers.svg)
endif()
