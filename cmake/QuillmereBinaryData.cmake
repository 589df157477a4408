# quillmere_add_binary_data(<target> NAMESPACE <ns> HEADER <name.h> FILES <file>...)
# A static library whose header has the shape of JUCE's binary-data resources.
function(quillmere_add_binary_data target)
    cmake_parse_arguments(ARG "" "NAMESPACE;HEADER" "FILES" ${ARGN})
    set(files)
    foreach(f IN LISTS ARG_FILES)
        get_filename_component(f "${f}" ABSOLUTE)
        list(APPEND files "${f}")
    endforeach()
    set(ARG_FILES ${files})
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    file(MAKE_DIRECTORY "${out}")
    add_custom_command(
        OUTPUT "${out}/${ARG_HEADER}" "${out}/${target}.cpp"
        COMMAND quillmere_binary_data resources "${out}/${ARG_HEADER}" "${out}/${target}.cpp" ${ARG_NAMESPACE} ${ARG_FILES}
        DEPENDS quillmere_binary_data ${ARG_FILES}
        COMMENT "Embedding ${ARG_NAMESPACE}"
        VERBATIM)
    add_library(${target} STATIC "${out}/${target}.cpp" "${out}/${ARG_HEADER}")
    target_include_directories(${target} PUBLIC "${out}")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
