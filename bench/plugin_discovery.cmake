velmora_bench(plugin_discovery LIBS velmora_plugins)
target_compile_definitions(bench_plugin_discovery PRIVATE
    VELMORA_FIXTURE_VST3_DIR="${CMAKE_BINARY_DIR}/fixtures/VST3"
    VELMORA_EXECUTABLE="$<TARGET_FILE:Velmora>")
if(TARGET velmora_fixture_plugins)
    add_dependencies(bench_plugin_discovery velmora_fixture_plugins)
endif()
