# Replays the kept fuzz findings through fuzz_replay (built with the tests) in fresh processes.
if(TARGET fuzz_replay)
    velmora_bench(fuzz_first_run LIBS velmora_core)
    target_compile_definitions(bench_fuzz_first_run PRIVATE VELMORA_FUZZ_REPLAY="$<TARGET_FILE:fuzz_replay>"
                               VELMORA_FUZZ_REGRESSIONS="${CMAKE_SOURCE_DIR}/tests/data/fuzz-regressions")
    add_dependencies(bench_fuzz_first_run fuzz_replay)
endif()
