# quillmere_add_product(<Target> ID <id> PREFIX <Prefix>
#     NAME <name> CODE <code> VERSION <x.y.z> DESCRIPTION <text> VST3_CATEGORY <category>
#     LAYOUT_SOURCES <file>... LAYOUT_HEADER <header> LAYOUT_FUNCTION <function>
#     [PRESET_MOVES <anchor>:<id>,<id>...]... [PRESETS_AS_WRITTEN] [PRESET_BASE <name>] [PRESETS_AS_LISTED]
#     PROCESSOR_SOURCES <file>... ENTRY <file> [JSUI <page folder>] [LINK_LIBRARIES <lib>...]
#     [MIDI_EFFECT])
#
# One product, read as its manifest:
#   quillmere_<id>_core             the parameter layout (and whatever else needs no presets);
#   quillmere_<id>_make_factory_presets, run on presets/FactoryPresets.txt over that layout,
#                                   moving the listed ids after their anchor in every file
#                                   (with PRESETS_AS_WRITTEN, the files hold the recipes'
#                                   values as written, not as the parameters settle them;
#                                   with PRESET_BASE, every recipe lists what differs from
#                                   that recipe rather than from the layout's defaults);
#   quillmere_<id>_factory_presets  the files embedded as <Prefix>FactoryPresets (header
#                                   <Prefix>FactoryPresets.h), in ascending name order, or
#                                   in the recipes' order with PRESETS_AS_LISTED;
#   quillmere_<id>_face             the page, embedded as <Prefix>Face, when JSUI is given;
#   quillmere_<id>_processor        the processor, with QUILLMERE_PRODUCT_VERSION and
#                                   QUILLMERE_PRODUCT_PRESET_SOURCE_DIR;
#   <Target>                        LV2, VST3 and Standalone through quillmere_add_plugin.
# The generated names carry the product's prefix so that every product links into one program.
# MIDI_EFFECT makes a MIDI effect (MIDI in and out, no audio).
function(quillmere_add_product target)
    cmake_parse_arguments(ARG "MIDI_EFFECT;PRESETS_AS_WRITTEN;PRESETS_AS_LISTED" "ID;PREFIX;NAME;CODE;VERSION;DESCRIPTION;VST3_CATEGORY;LAYOUT_HEADER;LAYOUT_FUNCTION;ENTRY;JSUI;PRESET_BASE"
                          "LAYOUT_SOURCES;PRESET_MOVES;PROCESSOR_SOURCES;LINK_LIBRARIES" ${ARGN})
    set(core quillmere_${ARG_ID}_core)
    add_library(${core} STATIC ${ARG_LAYOUT_SOURCES})
    target_include_directories(${core} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${core} PUBLIC quillmere_dsp quillmere_plugin)
    target_compile_options(${core} PRIVATE ${QUILLMERE_WARNINGS})

    # The factory presets: recipes in presets/FactoryPresets.txt, files built over the layout.
    set(tool quillmere_${ARG_ID}_make_factory_presets)
    add_executable(${tool} ${CMAKE_SOURCE_DIR}/tools/make_factory_presets.cpp)
    target_link_libraries(${tool} PRIVATE ${core})
    target_compile_definitions(${tool} PRIVATE QUILLMERE_LAYOUT_HEADER="${ARG_LAYOUT_HEADER}"
                               QUILLMERE_LAYOUT_FUNCTION=${ARG_LAYOUT_FUNCTION} QUILLMERE_PRODUCT_NAME="${ARG_NAME}")
    target_compile_options(${tool} PRIVATE ${QUILLMERE_WARNINGS})

    set(recipes "${CMAKE_CURRENT_SOURCE_DIR}/presets/FactoryPresets.txt")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${recipes}")
    # A name is a line that does not start with white space or "#".
    file(STRINGS "${recipes}" preset_names REGEX "^[^ \t#]")
    if(NOT ARG_PRESETS_AS_LISTED)
        list(SORT preset_names)
    endif()
    set(preset_dir "${CMAKE_CURRENT_BINARY_DIR}/factory")
    set(preset_files)
    foreach(name IN LISTS preset_names)
        string(STRIP "${name}" name)
        list(APPEND preset_files "${preset_dir}/${name}.xml")
    endforeach()
    set(tool_options)
    foreach(move IN LISTS ARG_PRESET_MOVES)
        list(APPEND tool_options --move "${move}")
    endforeach()
    if(ARG_PRESETS_AS_WRITTEN)
        list(APPEND tool_options --as-written)
    endif()
    if(ARG_PRESET_BASE)
        list(APPEND tool_options --base "${ARG_PRESET_BASE}")
    endif()
    add_custom_command(
        OUTPUT ${preset_files}
        COMMAND ${tool} "${recipes}" "${preset_dir}" ${tool_options}
        DEPENDS ${tool} "${recipes}"
        COMMENT "Building the factory presets of ${ARG_NAME}"
        VERBATIM)
    # The compiled order is the order the preset store lists them in.
    quillmere_add_binary_data(quillmere_${ARG_ID}_factory_presets NAMESPACE ${ARG_PREFIX}FactoryPresets
                              HEADER ${ARG_PREFIX}FactoryPresets.h FILES ${preset_files})

    set(face)
    if(ARG_JSUI)
        set(face quillmere_${ARG_ID}_face)
        quillmere_add_face(${face} NAMESPACE ${ARG_PREFIX}Face JSUI "${ARG_JSUI}")
    endif()

    # The processor apart from the core: the preset tool links the core and makes the
    # presets the processor embeds.
    set(processor quillmere_${ARG_ID}_processor)
    add_library(${processor} STATIC ${ARG_PROCESSOR_SOURCES})
    target_link_libraries(${processor} PUBLIC ${core} quillmere_${ARG_ID}_factory_presets ${face} ${ARG_LINK_LIBRARIES})
    target_compile_definitions(${processor} PRIVATE QUILLMERE_PRODUCT_VERSION="${ARG_VERSION}"
                               QUILLMERE_PRODUCT_PRESET_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/presets")
    target_compile_options(${processor} PRIVATE ${QUILLMERE_WARNINGS})

    set(midi)
    if(ARG_MIDI_EFFECT)
        set(midi MIDI_EFFECT)
    endif()
    quillmere_add_plugin(${target}
        NAME "${ARG_NAME}"
        CODE ${ARG_CODE}
        VERSION ${ARG_VERSION}
        DESCRIPTION "${ARG_DESCRIPTION}"
        VST3_CATEGORY "${ARG_VST3_CATEGORY}"
        ${midi}
        SOURCES ${ARG_ENTRY}
        LINK_LIBRARIES ${processor})
endfunction()

# quillmere_add_product_edition(<Target> OF <id> NAME <name> CODE <code> VERSION <x.y.z>
#     DESCRIPTION <text> VST3_CATEGORY <category> ENTRY <file> [MIDI_EFFECT])
#
# A second edition of a product made by quillmere_add_product: its own bundles and entry
# (which tells the processor its edition) over the same compiled core and processor.
function(quillmere_add_product_edition target)
    cmake_parse_arguments(ARG "MIDI_EFFECT" "OF;NAME;CODE;VERSION;DESCRIPTION;VST3_CATEGORY;ENTRY" "" ${ARGN})
    set(midi)
    if(ARG_MIDI_EFFECT)
        set(midi MIDI_EFFECT)
    endif()
    quillmere_add_plugin(${target}
        NAME "${ARG_NAME}"
        CODE ${ARG_CODE}
        VERSION ${ARG_VERSION}
        DESCRIPTION "${ARG_DESCRIPTION}"
        VST3_CATEGORY "${ARG_VST3_CATEGORY}"
        ${midi}
        SOURCES ${ARG_ENTRY}
        LINK_LIBRARIES quillmere_${ARG_OF}_processor)
endfunction()
