# Interface typefaces compiled into velmora_ui (all under the SIL Open Font License), taken from
# Debian's font packages at build time:
#   Inter Regular and Medium as shipped by fonts-inter;
#   Noto Sans JP Regular and Medium: the Japanese face of fonts-noto-cjk's collection, cut out and
#   subset with hb-subset (libharfbuzz-bin) to the Japanese interface repertoire listed in
#   resources/fonts/noto-sans-jp-unicodes.txt (cp932 plus punctuation and symbols). Layout tables
#   are dropped: JUCE 7 does no shaping. fonts-noto-cjk has no Medium cut; its Bold stands in.
#   Bravura, the music font of the score engraver (resources/fonts/bravura: release 1.392 as
#   packed in @vexflow-fonts/bravura 1.0.2, with its OFL text); checked against its SHA-256.
# The data goes into the object file with .incbin, so no multi-megabyte array is compiled.

find_program(VELMORA_HB_SUBSET hb-subset REQUIRED)
find_program(VELMORA_FC_SCAN fc-scan)

set(_font_dirs /usr/share/fonts/opentype/inter /usr/share/fonts/truetype/inter
               /usr/share/fonts/opentype/noto /usr/share/fonts/truetype/noto)
find_file(VELMORA_FONT_INTER_REGULAR NAMES Inter-Regular.otf Inter-Regular.ttf PATHS ${_font_dirs} NO_DEFAULT_PATH REQUIRED)
find_file(VELMORA_FONT_INTER_MEDIUM NAMES Inter-Medium.otf Inter-Medium.ttf PATHS ${_font_dirs} NO_DEFAULT_PATH REQUIRED)
find_file(VELMORA_FONT_CJK_REGULAR NAMES NotoSansCJK-Regular.ttc PATHS ${_font_dirs} NO_DEFAULT_PATH REQUIRED)
find_file(VELMORA_FONT_CJK_MEDIUM NAMES NotoSansCJK-Medium.ttc NotoSansCJK-Bold.ttc PATHS ${_font_dirs} NO_DEFAULT_PATH REQUIRED)

# Index of the Japanese face inside a CJK collection (0 in Debian's, but ask rather than assume).
function(velmora_jp_face_index ttc out)
    set(_index 0)
    if(VELMORA_FC_SCAN)
        execute_process(COMMAND ${VELMORA_FC_SCAN} --format "%{index}|%{family}\n" ${ttc}
                        OUTPUT_VARIABLE _faces ERROR_QUIET)
        string(REPLACE "\n" ";" _faces "${_faces}")
        foreach(_face IN LISTS _faces)
            if(_face MATCHES "^([0-9]+)\\|Noto Sans CJK JP")
                set(_index ${CMAKE_MATCH_1})
                break()
            endif()
        endforeach()
    endif()
    set(${out} ${_index} PARENT_SCOPE)
endfunction()

set(_fonts_out ${CMAKE_BINARY_DIR}/fonts)
set(_unicodes ${CMAKE_SOURCE_DIR}/resources/fonts/noto-sans-jp-unicodes.txt)
file(MAKE_DIRECTORY ${_fonts_out})

set(_jp_outputs)
foreach(_weight Regular Medium)
    string(TOUPPER ${_weight} _upper)
    set(_ttc ${VELMORA_FONT_CJK_${_upper}})
    velmora_jp_face_index(${_ttc} _face)
    set(_out ${_fonts_out}/NotoSansJP-${_weight}.otf)
    add_custom_command(OUTPUT ${_out}
        COMMAND ${VELMORA_HB_SUBSET} --font-file=${_ttc} --face-index=${_face}
                --unicodes-file=${_unicodes} --layout-features= --drop-tables+=GSUB,GPOS
                --output-file=${_out}
        DEPENDS ${_ttc} ${_unicodes}
        COMMENT "Subsetting Noto Sans JP ${_weight}"
        VERBATIM)
    list(APPEND _jp_outputs ${_out})
endforeach()

set(VELMORA_FONT_BRAVURA ${CMAKE_SOURCE_DIR}/resources/fonts/bravura/bravura.otf)
set(_bravura_sha256 dca2d90c88437a701b1c2e71fa54e76f9fa41d7deee935d74dc871ea66ecfdd2)
file(SHA256 ${VELMORA_FONT_BRAVURA} _bravura_found)
if(NOT _bravura_found STREQUAL _bravura_sha256)
    message(FATAL_ERROR "${VELMORA_FONT_BRAVURA}: SHA-256 ${_bravura_found}, expected ${_bravura_sha256}. "
                        "The music font is damaged or was replaced; restore it from the repository.")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELMORA_FONT_BRAVURA})

# Order matters: it is the EmbeddedFont enumeration in platform/EmbeddedFonts.h.
set(_embedded_fonts ${VELMORA_FONT_INTER_REGULAR} ${VELMORA_FONT_INTER_MEDIUM} ${_jp_outputs}
                    ${VELMORA_FONT_BRAVURA})
set(_embedded_cpp ${_fonts_out}/VelmoraEmbeddedFontData.cpp)
add_custom_command(OUTPUT ${_embedded_cpp}
    COMMAND ${CMAKE_COMMAND} "-DFONTS=${_embedded_fonts}" -DOUTPUT=${_embedded_cpp}
            -P ${CMAKE_SOURCE_DIR}/cmake/VelmoraEmbedFonts.cmake
    DEPENDS ${_embedded_fonts} ${CMAKE_SOURCE_DIR}/cmake/VelmoraEmbedFonts.cmake
    COMMENT "Embedding interface fonts"
    VERBATIM)
set_source_files_properties(${_embedded_cpp} PROPERTIES GENERATED TRUE OBJECT_DEPENDS "${_embedded_fonts}")

# A library of its own, so the fonts do not wait for (or rebuild with) the layers velmora_ui links.
add_library(velmora_fonts STATIC ${_embedded_cpp})
target_link_libraries(velmora_core PUBLIC velmora_fonts)
