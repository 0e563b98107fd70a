# What the layers picture shows: the game's libraries, zem-pinball and zem-table, and the outside
# libraries they link; no tests, benchmarks, fuzz targets, other tools or the score board server.
set(GRAPHVIZ_GRAPH_NAME "layers")
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_CUSTOM_TARGETS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "\\.so$" "^zem_board" "^zem-board" "_tests?$" "_scenarios$" "bench" "fuzz"
    "^zem_test_support$" "^zem-soundgen$" "^zem-loudness$" "^zem_wavfile$" "^zem_loudness$"
    "^zem-yield-cpu$" "^close_window$" "^GTest::" "^benchmark::" "^PkgConfig::(OPENAL|EBUR128|HTTPLIB|SQLITE3|LIBPQ|LIBCRYPTO|LIBXCRYPT)$"
    "^table_" "^wav_" "^settings_" "^board_" "^play_" "^OpenSSL::" "^dl$" "^gtest" "^gmock")
