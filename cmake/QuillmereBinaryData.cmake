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

# quillmere_add_web_face(<target> NAMESPACE <ns> DIR <page folder>)
# Zips a built page, with JUCE's front-end script as juce/index.js, into jsui.zip and embeds
# it as <ns>::jsui_zip for the editor's resource provider.
function(quillmere_add_web_face target)
    cmake_parse_arguments(ARG "" "NAMESPACE;DIR" "" ${ARGN})
    get_filename_component(dir "${ARG_DIR}" ABSOLUTE)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_face")
    set(stage "${out}/stage")
    set(js "${QUILLMERE_JUCE_MODULES_DIR}/juce_gui_extra/native/javascript")
    file(GLOB_RECURSE page_files CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*")
    set(page_paths)
    foreach(f IN LISTS page_files)
        list(APPEND page_paths "${dir}/${f}")
    endforeach()
    add_custom_command(
        OUTPUT "${out}/jsui.zip"
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${stage}"
        COMMAND ${CMAKE_COMMAND} -E copy_directory "${dir}" "${stage}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}/juce"
        COMMAND ${CMAKE_COMMAND} -E copy "${js}/index.js" "${js}/check_native_interop.js" "${stage}/juce/"
        COMMAND ${CMAKE_COMMAND} -E rm -f "${out}/jsui.zip"
        COMMAND ${CMAKE_COMMAND} -E chdir "${stage}" ${CMAKE_COMMAND} -E tar cf "${out}/jsui.zip" --format=zip
                ${page_files} juce/index.js juce/check_native_interop.js
        DEPENDS ${page_paths} "${js}/index.js" "${js}/check_native_interop.js"
        COMMENT "Zipping the page of ${target}"
        VERBATIM)
    quillmere_add_binary_data(${target} NAMESPACE ${ARG_NAMESPACE} HEADER ${ARG_NAMESPACE}.h FILES "${out}/jsui.zip")
endfunction()
