# quillmere_add_plugin(<target>
#     NAME "Quillmere Halden"        product name, also the bundle and program name
#     CODE Qhal                      four-character plug-in code
#     VERSION 0.14.3
#     DESCRIPTION "..."
#     [MIDI_EFFECT]                  a MIDI effect (MIDI in and out, no audio)
#     VST3_CATEGORY "Fx"
#     SOURCES ...                    the product's own sources
#     LINK_LIBRARIES ...)
#
# Makes <target> (the product's code as a static library) and <target>_LV2,
# <target>_VST3 and <target>_Standalone. Only the three client wrappers are compiled
# with the format switches; everything else shares one JUCE build.

set(QUILLMERE_MANUFACTURER "Quillmere")
set(QUILLMERE_MANUFACTURER_CODE "Quil")
set(QUILLMERE_MANUFACTURER_WEBSITE "https://quillmere.audio")
set(QUILLMERE_MANUFACTURER_EMAIL "plugins@quillmere.audio")
set(QUILLMERE_PLUGIN_OUTPUT_DIR "${CMAKE_BINARY_DIR}/plugins" CACHE PATH "Where the built bundles go")
set(QUILLMERE_LV2_INSTALL_DIR "$ENV{HOME}/.lv2" CACHE PATH "LV2 folder for cmake --install")
set(QUILLMERE_VST3_INSTALL_DIR "$ENV{HOME}/.vst3" CACHE PATH "VST3 folder for cmake --install")
set(QUILLMERE_PLUGIN_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(_quillmere_fourcc out text)
    string(HEX "${text}" hex)
    set(${out} "0x${hex}" PARENT_SCOPE)
endfunction()

if(NOT TARGET quillmere_lv2_manifest_helper)
    add_executable(quillmere_lv2_manifest_helper
        ${QUILLMERE_JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/juce_LV2ManifestHelper.cpp)
    target_link_libraries(quillmere_lv2_manifest_helper PRIVATE dl)
    target_compile_options(quillmere_lv2_manifest_helper PRIVATE -w)
endif()

function(quillmere_add_plugin target)
    cmake_parse_arguments(ARG "MIDI_EFFECT;NO_INSTALL" "NAME;CODE;VERSION;DESCRIPTION;VST3_CATEGORY"
                          "SOURCES;LINK_LIBRARIES" ${ARGN})

    string(REPLACE " " "" file_name "${ARG_NAME}")
    string(TOLOWER "${file_name}" slug)
    _quillmere_fourcc(manufacturer_code "${QUILLMERE_MANUFACTURER_CODE}")
    _quillmere_fourcc(plugin_code "${ARG_CODE}")
    string(REPLACE "." ";" parts "${ARG_VERSION}")
    list(GET parts 0 major)
    list(GET parts 1 minor)
    list(GET parts 2 patch)
    math(EXPR version_code "(${major} << 16) + (${minor} << 8) + ${patch}" OUTPUT_FORMAT HEXADECIMAL)

    if(ARG_MIDI_EFFECT)
        set(midi JucePlugin_WantsMidiInput=1 JucePlugin_ProducesMidiOutput=1 JucePlugin_IsMidiEffect=1)
    else()
        set(midi JucePlugin_WantsMidiInput=0 JucePlugin_ProducesMidiOutput=0 JucePlugin_IsMidiEffect=0)
    endif()

    set(defines
        JucePlugin_Name="${ARG_NAME}"
        JucePlugin_Desc="${ARG_DESCRIPTION}"
        JucePlugin_Manufacturer="${QUILLMERE_MANUFACTURER}"
        JucePlugin_ManufacturerWebsite="${QUILLMERE_MANUFACTURER_WEBSITE}"
        JucePlugin_ManufacturerEmail="${QUILLMERE_MANUFACTURER_EMAIL}"
        JucePlugin_ManufacturerCode=${manufacturer_code}
        JucePlugin_PluginCode=${plugin_code}
        JucePlugin_IsSynth=0
        ${midi}
        JucePlugin_EditorRequiresKeyboardFocus=0
        JucePlugin_Version=${ARG_VERSION}
        JucePlugin_VersionString="${ARG_VERSION}"
        JucePlugin_VersionCode=${version_code}
        JucePlugin_VSTUniqueID=JucePlugin_PluginCode
        JucePlugin_VSTNumMidiInputs=16
        JucePlugin_VSTNumMidiOutputs=16
        JucePlugin_Vst3Category="${ARG_VST3_CATEGORY}"
        # Debian's JUCE reads the LV2 URI before JuceLV2Defines.h: it must come from here.
        JucePlugin_LV2URI="urn:quillmere:${slug}"
        JucePlugin_Enable_ARA=0
        JucePlugin_Build_VST=0 JucePlugin_Build_AU=0 JucePlugin_Build_AUv3=0
        JucePlugin_Build_AAX=0 JucePlugin_Build_Unity=0)

    # The product's own code.
    add_library(${target} STATIC ${ARG_SOURCES})
    target_compile_definitions(${target} PUBLIC ${defines}
        PRIVATE JucePlugin_Build_LV2=1 JucePlugin_Build_VST3=1 JucePlugin_Build_Standalone=1
        JUCE_STANDALONE_APPLICATION=0)
    target_link_libraries(${target} PUBLIC quillmere_plugin quillmere_dsp ${ARG_LINK_LIBRARIES})
    target_compile_options(${target} PRIVATE ${QUILLMERE_WARNINGS})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

    set(client "${QUILLMERE_JUCE_MODULES_DIR}/juce_audio_plugin_client")
    set(lv2_defines_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_lv2")
    file(MAKE_DIRECTORY "${lv2_defines_dir}")
    file(WRITE "${lv2_defines_dir}/JuceLV2Defines.h" "#pragma once\n// The LV2 URI is passed on the command line.\n")
    set(out "${QUILLMERE_PLUGIN_OUTPUT_DIR}")

    # LV2: <out>/<Name>.lv2/<Name>.so with its .ttl files beside it.
    add_library(${target}_LV2 MODULE ${client}/juce_audio_plugin_client_LV2.cpp
        ${QUILLMERE_PLUGIN_CMAKE_DIR}/../shared/plugin/lv2/Lv2ManifestFixup.cpp)
    target_compile_definitions(${target}_LV2 PRIVATE JucePlugin_Build_LV2=1 JucePlugin_Build_VST3=0
        JucePlugin_Build_Standalone=0 JUCE_STANDALONE_APPLICATION=0)
    target_include_directories(${target}_LV2 PRIVATE "${lv2_defines_dir}")
    target_link_libraries(${target}_LV2 PRIVATE ${target})
    target_compile_options(${target}_LV2 PRIVATE -w)
    target_link_options(${target}_LV2 PRIVATE -Wl,--no-undefined
        -Wl,--version-script=${QUILLMERE_PLUGIN_CMAKE_DIR}/exports-lv2.map)
    set_target_properties(${target}_LV2 PROPERTIES PREFIX "" OUTPUT_NAME "${file_name}"
        LIBRARY_OUTPUT_DIRECTORY "${out}/${file_name}.lv2")
    # The manifest helper opens the plug-in, which may start the web view's child process;
    # with no display that child dies and would take the helper down through SIGPIPE.
    # In a checked build both steps run the instrumented plug-in, whose editor starts a web view
    # that cannot open a display here: what GTK keeps then is no leak of ours.
    add_custom_command(TARGET ${target}_LV2 POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                sh -c "trap '' PIPE; exec \"$0\" \"$1\"" $<TARGET_FILE:quillmere_lv2_manifest_helper> $<TARGET_FILE:${target}_LV2>
        # Our own mends of what JUCE writes (stepped ranges, the mailbox, an unlabelled preset).
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                $<TARGET_FILE:quillmere_subprocess_helper> $<TARGET_FILE:${target}_LV2> quillmere_lv2_fixup
                "${out}/${file_name}.lv2"
        COMMENT "Writing the LV2 manifest of ${ARG_NAME}"
        VERBATIM)
    add_dependencies(${target}_LV2 quillmere_lv2_manifest_helper quillmere_subprocess_helper)

    # VST3: <out>/<Name>.vst3/Contents/x86_64-linux/<Name>.so
    add_library(${target}_VST3 MODULE ${client}/juce_audio_plugin_client_VST3.cpp)
    target_compile_definitions(${target}_VST3 PRIVATE JucePlugin_Build_LV2=0 JucePlugin_Build_VST3=1
        JucePlugin_Build_Standalone=0 JUCE_STANDALONE_APPLICATION=0)
    target_link_libraries(${target}_VST3 PRIVATE ${target})
    target_compile_options(${target}_VST3 PRIVATE -w)
    target_link_options(${target}_VST3 PRIVATE -Wl,--no-undefined
        -Wl,--version-script=${QUILLMERE_PLUGIN_CMAKE_DIR}/exports-vst3.map)
    if(QUILLMERE_SANITIZE MATCHES "undefined")
        # JUCE's VST3 client steps a pointer back by the length stored in a state's trailer
        # before it knows the length fits; with a bypass parameter of our own nothing is read
        # through it, so only that arithmetic is left out of the checked build.
        target_compile_options(${target}_VST3 PRIVATE -fno-sanitize=pointer-overflow)
    endif()
    set_target_properties(${target}_VST3 PROPERTIES PREFIX "" OUTPUT_NAME "${file_name}"
        LIBRARY_OUTPUT_DIRECTORY "${out}/${file_name}.vst3/Contents/x86_64-linux")

    # Standalone program.
    add_executable(${target}_Standalone ${client}/juce_audio_plugin_client_Standalone.cpp)
    target_compile_definitions(${target}_Standalone PRIVATE JucePlugin_Build_LV2=0 JucePlugin_Build_VST3=0
        JucePlugin_Build_Standalone=1 JUCE_STANDALONE_APPLICATION=1)
    target_link_libraries(${target}_Standalone PRIVATE ${target})
    target_compile_options(${target}_Standalone PRIVATE -w)
    set_target_properties(${target}_Standalone PROPERTIES OUTPUT_NAME "${file_name}"
        RUNTIME_OUTPUT_DIRECTORY "${out}/Standalone")

    add_custom_target(${target}_All DEPENDS ${target}_LV2 ${target}_VST3 ${target}_Standalone)
    # Read by the host validation list in tests/host.
    set_target_properties(${target} PROPERTIES QUILLMERE_BUNDLE_NAME "${file_name}"
        QUILLMERE_MIDI_EFFECT "${ARG_MIDI_EFFECT}")

    # Test fixtures stay out of the user's plug-in folders.
    if(NOT ARG_NO_INSTALL)
        install(DIRECTORY "${out}/${file_name}.lv2" DESTINATION "${QUILLMERE_LV2_INSTALL_DIR}" COMPONENT plugins)
        install(DIRECTORY "${out}/${file_name}.vst3" DESTINATION "${QUILLMERE_VST3_INSTALL_DIR}" COMPONENT plugins)
        install(TARGETS ${target}_Standalone RUNTIME DESTINATION bin COMPONENT plugins)
    endif()
endfunction()
