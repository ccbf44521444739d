velmora_bench(musicxml LIBS velmora_score)
target_compile_definitions(bench_musicxml PRIVATE VELMORA_SCORES_DIR="${CMAKE_SOURCE_DIR}/tests/data/scores")
