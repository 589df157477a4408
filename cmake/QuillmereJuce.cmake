# JUCE 8 without juceaide: the modules are compiled once into a static library that
# every product and test links. Only the plug-in client wrappers read a product's
# defines, so nothing here is per product.

set(QUILLMERE_JUCE_MODULES_DIR "/usr/share/juce/modules" CACHE PATH "JUCE 8 module sources")
if(NOT EXISTS "${QUILLMERE_JUCE_MODULES_DIR}/juce_core/juce_core.h")
    message(FATAL_ERROR "JUCE modules not found in ${QUILLMERE_JUCE_MODULES_DIR}; run scripts/setup.sh")
endif()

set(QUILLMERE_JUCE_MODULE_LIST
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_processors juce_audio_utils juce_audio_devices juce_audio_formats juce_dsp)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# Debian strips JUCE's bundled codecs, so the system ones are linked.
pkg_check_modules(QM_JUCE_LIBS REQUIRED IMPORTED_TARGET
    zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg freetype2 fontconfig alsa)
# Header-only: JUCE dlopen()s these at run time (libcurl too, for HTTPS update checks).
pkg_check_modules(QM_JUCE_HEADERS REQUIRED webkit2gtk-4.1 gtk+-x11-3.0 jack libcurl)

# quillmere_add_juce_modules(<target> [HOSTING])
# HOSTING builds a second copy that can load VST3 and LV2 plug-ins (for the render host).
function(quillmere_add_juce_modules target)
    cmake_parse_arguments(ARG "HOSTING" "" "" ${ARGN})
    set(dir "${QUILLMERE_JUCE_MODULES_DIR}")

    # juce_gui_extra.cpp #includes this header: the web-view child-process helper that
    # plug-ins write out and run (JUCE_USE_EXTERNAL_TEMPORARY_SUBPROCESS).
    set(helper_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_generated")
    set(helper_header "${helper_dir}/juce_LinuxSubprocessHelperBinaryData.h")
    add_custom_command(
        OUTPUT "${helper_header}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${helper_dir}"
        COMMAND quillmere_binary_data single "${helper_header}"
                LinuxSubprocessHelperBinaryData juce_linux_subprocess_helper $<TARGET_FILE:quillmere_subprocess_helper>
        DEPENDS quillmere_binary_data quillmere_subprocess_helper
        COMMENT "Embedding the web-view subprocess helper"
        VERBATIM)

    set(sources
        ${dir}/juce_core/juce_core.cpp
        ${dir}/juce_core/juce_core_CompilationTime.cpp
        ${dir}/juce_events/juce_events.cpp
        ${dir}/juce_data_structures/juce_data_structures.cpp
        ${dir}/juce_graphics/juce_graphics.cpp
        ${dir}/juce_graphics/juce_graphics_Harfbuzz.cpp
        ${dir}/juce_graphics/juce_graphics_Sheenbidi.c
        ${dir}/juce_gui_basics/juce_gui_basics.cpp
        ${dir}/juce_gui_extra/juce_gui_extra.cpp
        ${dir}/juce_audio_basics/juce_audio_basics.cpp
        ${dir}/juce_audio_processors/juce_audio_processors.cpp
        ${dir}/juce_audio_processors/juce_audio_processors_ara.cpp
        ${dir}/juce_audio_processors/juce_audio_processors_lv2_libs.cpp
        ${dir}/juce_audio_utils/juce_audio_utils.cpp
        ${dir}/juce_audio_devices/juce_audio_devices.cpp
        ${dir}/juce_audio_formats/juce_audio_formats.cpp
        ${dir}/juce_dsp/juce_dsp.cpp
        ${helper_header})

    add_library(${target} STATIC ${sources})

    set(module_defines)
    foreach(m IN LISTS QUILLMERE_JUCE_MODULE_LIST)
        list(APPEND module_defines JUCE_MODULE_AVAILABLE_${m}=1)
    endforeach()

    if(ARG_HOSTING)
        set(hosting JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1)
    else()
        set(hosting JUCE_PLUGINHOST_VST3=0 JUCE_PLUGINHOST_LV2=0)
    endif()

    target_compile_definitions(${target}
        PUBLIC
            JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
            LINUX=1
            ${module_defines}
            $<IF:$<CONFIG:Debug>,DEBUG=1;_DEBUG=1,NDEBUG=1;_NDEBUG=1>
            JUCE_WEB_BROWSER=1
            JUCE_USE_CURL=1
            JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
            JUCE_VST3_CAN_REPLACE_VST2=0
            JUCE_JACK=1
            JUCE_ALSA=1
            JUCE_STRICT_REFCOUNTEDPOINTER=1
            JUCE_MODAL_LOOPS_PERMITTED=1
            ${hosting}
        PRIVATE
            JUCE_USE_EXTERNAL_TEMPORARY_SUBPROCESS=1)

    set(lv2 "${dir}/juce_audio_processors/format_types/LV2_SDK")
    target_include_directories(${target} SYSTEM
        PUBLIC
            ${dir}
            ${dir}/juce_audio_processors/format_types/VST3_SDK
            ${lv2} ${lv2}/lv2 ${lv2}/serd ${lv2}/sord ${lv2}/sord/src ${lv2}/sratom ${lv2}/lilv ${lv2}/lilv/src
        PRIVATE
            ${QM_JUCE_HEADERS_INCLUDE_DIRS}
            ${helper_dir})

    # Third-party code: its warnings are not ours to fix.
    target_compile_options(${target} PRIVATE -w)
    target_link_libraries(${target} PUBLIC PkgConfig::QM_JUCE_LIBS Threads::Threads dl rt)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
