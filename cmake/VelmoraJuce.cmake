# JUCE modules compiled once into one static library that every target links.
pkg_check_modules(VELMORA_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)
pkg_check_modules(VELMORA_SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(VELMORA_EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(VELMORA_SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
# libcurl is opened on first use (JUCE's lazy loading and platform/CurlLibrary): only its headers
# are needed to build.
pkg_check_modules(VELMORA_CURL REQUIRED libcurl)
pkg_check_modules(VELMORA_LINUX_GUI REQUIRED IMPORTED_TARGET alsa freetype2 fontconfig x11 libpng libjpeg zlib)
pkg_check_modules(VELMORA_JACK IMPORTED_TARGET jack)

set(_velmora_juce_modules
    juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_graphics
    juce::juce_gui_basics juce::juce_gui_extra juce::juce_audio_basics juce::juce_audio_devices
    juce::juce_audio_formats juce::juce_audio_processors juce::juce_audio_utils juce::juce_dsp
    juce::juce_cryptography)
if(VELMORA_BUILD_FUZZ)
    # The fuzz programs use window-free code only: the other modules stay uncompiled there
    # (juce_graphics is needed by the colour constants of the shared precompiled header, the
    # plug-in classes by the in-memory plug-in of the parameter checks, the audio formats by the
    # audio file checks).
    set(_velmora_juce_modules juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_graphics
                              juce::juce_gui_basics juce::juce_gui_extra juce::juce_audio_basics
                              juce::juce_audio_formats juce::juce_audio_processors)
endif()

add_library(velmora_juce STATIC)
target_link_libraries(velmora_juce
    PRIVATE
        ${_velmora_juce_modules}
    PUBLIC
        PkgConfig::VELMORA_CODECS PkgConfig::VELMORA_LINUX_GUI Threads::Threads ${CMAKE_DL_LIBS} rt)

set(VELMORA_JUCE_DEFINES
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XCURSOR=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)
target_compile_definitions(velmora_juce PUBLIC ${VELMORA_JUCE_DEFINES} $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1>)

# Expose the module include paths without re-adding module sources to dependants.
get_target_property(_juce_core_inc juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(velmora_juce PUBLIC ${_juce_core_inc})
target_compile_options(velmora_juce PRIVATE -w)
set_target_properties(velmora_juce PROPERTIES UNITY_BUILD OFF)

# A generated JuceHeader.h so that our sources can include the whole framework in one line.
set(VELMORA_JUCE_HEADER_DIR ${CMAKE_BINARY_DIR}/juce_header)
file(WRITE ${VELMORA_JUCE_HEADER_DIR}/JuceHeader.h.in
"#pragma once\n#include <juce_core/juce_core.h>\n#include <juce_events/juce_events.h>\n#include <juce_data_structures/juce_data_structures.h>\n#include <juce_graphics/juce_graphics.h>\n#include <juce_gui_basics/juce_gui_basics.h>\n#include <juce_gui_extra/juce_gui_extra.h>\n#include <juce_audio_basics/juce_audio_basics.h>\n#include <juce_audio_devices/juce_audio_devices.h>\n#include <juce_audio_formats/juce_audio_formats.h>\n#include <juce_audio_processors/juce_audio_processors.h>\n#include <juce_audio_utils/juce_audio_utils.h>\n#include <juce_dsp/juce_dsp.h>\n#include <juce_cryptography/juce_cryptography.h>\n")
configure_file(${VELMORA_JUCE_HEADER_DIR}/JuceHeader.h.in ${VELMORA_JUCE_HEADER_DIR}/JuceHeader.h COPYONLY)
target_include_directories(velmora_juce PUBLIC ${VELMORA_JUCE_HEADER_DIR})

# Common warnings for our own code.
add_library(velmora_warnings INTERFACE)
target_compile_options(velmora_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
                                                  $<$<CXX_COMPILER_ID:Clang>:-Wno-missing-braces>)

foreach(_mod juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
             juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils
             juce_dsp juce_cryptography)
    target_compile_definitions(velmora_juce PUBLIC JUCE_MODULE_AVAILABLE_${_mod}=1)
endforeach()
target_compile_definitions(velmora_juce PUBLIC JUCE_STANDALONE_APPLICATION=1)

# Precompiled headers of the framework (juce_dsp left out: its SIMD overloads of jmax/jmin
# break explicit jmax<int64> calls in files that never asked for it), each built once and reused by
# every target of ours that names it (REUSE_FROM): the headers are parsed once per build, not per
# file. The reusing targets share its flags; warning options and extra definitions do not affect it.
set(VELMORA_PCH_FRAMEWORK_HEADERS
    "$<$<COMPILE_LANGUAGE:CXX>:<juce_core/juce_core.h$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<juce_events/juce_events.h$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<juce_data_structures/juce_data_structures.h$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<juce_graphics/juce_graphics.h$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<juce_gui_basics/juce_gui_basics.h$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<juce_gui_extra/juce_gui_extra.h$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<juce_audio_basics/juce_audio_basics.h$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<juce_audio_devices/juce_audio_devices.h$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<juce_audio_formats/juce_audio_formats.h$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<juce_audio_processors/juce_audio_processors.h$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<juce_audio_utils/juce_audio_utils.h$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<juce_cryptography/juce_cryptography.h$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<algorithm$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<atomic$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<functional$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<map$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<memory$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<mutex$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<optional$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<string$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<vector$<ANGLE-R>>")

# velmora_add_pch(<name> [HEADERS ...] [LIBS ...] [OPTIONS ...] [KEY <text>] [PROJECT_HEADERS])
# A precompiled header of the framework headers plus HEADERS, compiled with the usage requirements of
# LIBS and the extra OPTIONS (which every reusing target must share).
# ccache: precompiled headers differ from build to build, so hashing the compiled header would miss
# the cache after every clean build. With pch_external_checksum (CCACHE_PCH_EXTSUM, set by the build
# scripts) ccache hashes "<pch>.sum" instead: a key of everything the header is made from. That key
# is only known at configure time for headers outside the project (KEY names their versions); a
# header that holds PROJECT_HEADERS gets no "<pch>.sum", so ccache hashes the header itself.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(VELMORA_PCH_EXTENSION .pch)
else()
    set(VELMORA_PCH_EXTENSION .gch)
endif()
function(velmora_add_pch name)
    cmake_parse_arguments(ARG "PROJECT_HEADERS" "KEY" "HEADERS;LIBS;OPTIONS" ${ARGN})
    set(_source ${CMAKE_BINARY_DIR}/${name}.cpp)
    file(WRITE ${_source}.in "// Carrier of a shared precompiled header.\n")
    configure_file(${_source}.in ${_source} COPYONLY)
    add_library(${name} OBJECT ${_source})
    target_link_libraries(${name} PRIVATE velmora_juce velmora_warnings ${ARG_LIBS})
    target_compile_options(${name} PRIVATE ${ARG_OPTIONS})
    target_precompile_headers(${name} PRIVATE ${VELMORA_PCH_FRAMEWORK_HEADERS} ${ARG_HEADERS})
    set(_sum ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.dir/cmake_pch.hxx${VELMORA_PCH_EXTENSION}.sum)
    if(ARG_PROJECT_HEADERS)
        file(REMOVE ${_sum})
    else()
        get_target_property(_headers ${name} PRECOMPILE_HEADERS)
        string(TOUPPER "${CMAKE_BUILD_TYPE}" _config)
        set(_text "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} JUCE ${JUCE_VERSION} ${VELMORA_JUCE_DEFINES} ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_config}} ${CMAKE_CXX_STANDARD} ${_headers}")
        if(ARG_OPTIONS OR ARG_KEY)
            string(APPEND _text " ${ARG_OPTIONS} ${ARG_KEY}")
        endif()
        string(SHA256 _key "${_text}")
        file(WRITE ${_sum} "${_key}\n")
    endif()
    if(CCACHE_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${name} PUBLIC -fpch-preprocess)
    endif()
endfunction()

# The program's libraries, executable and benchmarks.
velmora_add_pch(velmora_pch)

# Use the shared precompiled header in a target of ours.
# velmora_use_pch(<target> [<pch>]): the header of velmora_pch unless another is named.
function(velmora_use_pch target)
    set(_pch velmora_pch)
    if(ARGC GREATER 1)
        set(_pch ${ARGV1})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${_pch})
    # Executables compile with -fPIE, which would not match the header's -fPIC; -fPIC code links
    # into a position-independent executable all the same.
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
        target_compile_options(${target} PRIVATE -fPIC)
    endif()
    if(CCACHE_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -fpch-preprocess)
    endif()
endfunction()

# Batched ("unity") compilation of our targets: every file pays for loading the framework's
# precompiled header, so compiling a few files together saves most of that on clean builds.
option(VELMORA_UNITY_BUILD "Compile the sources of each target in batches" ON)
set(VELMORA_UNITY_BATCH_SIZE 16 CACHE STRING "Source files per batch when VELMORA_UNITY_BUILD is on")
function(velmora_use_unity target)
    if(VELMORA_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELMORA_UNITY_BATCH_SIZE})
        # Inside a batch every file but the first counts as an included header, so GCC would warn
        # about each anonymous-namespace type used by a type with external linkage (test fixtures).
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
        endif()
    endif()
endfunction()
