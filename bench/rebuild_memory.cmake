velmora_bench(rebuild_memory LIBS velmora_editor)
target_compile_definitions(bench_rebuild_memory PRIVATE
    VELMORA_FIXTURE_VST3_DIR="${CMAKE_BINARY_DIR}/fixtures/VST3"
    VELMORA_TONE_FIXTURE_BUNDLE="${CMAKE_BINARY_DIR}/fixtures-tone/VST3/Velmora Tone Fixture.vst3"
    VELMORA_EXECUTABLE="$<TARGET_FILE:Velmora>")
if(TARGET velmora_fixture_plugins)
    add_dependencies(bench_rebuild_memory velmora_fixture_plugins velmora_fixture_tone_VST3 Velmora)
endif()
