# The translation table: ui-texts.tsv is turned into a C++ array at build time by a small
# standard-library tool, so the reviewed data file is the only source of the texts.
add_executable(velmora_ui_text_gen ${CMAKE_CURRENT_LIST_DIR}/tools/UiTextTableGenerator.cpp)
target_link_libraries(velmora_ui_text_gen PRIVATE velmora_warnings)
# A fixed place, so that the table tests can run the tool on malformed input.
set_target_properties(velmora_ui_text_gen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(VELMORA_UI_TEXT_TABLE ${CMAKE_CURRENT_BINARY_DIR}/generated/UiTextTable.cpp)
add_custom_command(
    OUTPUT ${VELMORA_UI_TEXT_TABLE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
    COMMAND velmora_ui_text_gen ${CMAKE_CURRENT_LIST_DIR}/ui-texts.tsv ${VELMORA_UI_TEXT_TABLE}
    DEPENDS velmora_ui_text_gen ${CMAKE_CURRENT_LIST_DIR}/ui-texts.tsv
    COMMENT "Generating the interface text table from ui-texts.tsv"
    VERBATIM)
target_sources(velmora_core PRIVATE ${VELMORA_UI_TEXT_TABLE})
