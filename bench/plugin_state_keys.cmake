velmora_bench(plugin_state_keys LIBS velmora_editor)
target_compile_definitions(bench_plugin_state_keys PRIVATE
    VELMORA_FIXTURE_VST3_DIR="${CMAKE_BINARY_DIR}/fixtures/VST3"
    VELMORA_EXECUTABLE="$<TARGET_FILE:Velmora>")
if(TARGET velmora_fixture_plugins)
    add_dependencies(bench_plugin_state_keys velmora_fixture_plugins Velmora)
endif()
