# Front ends: an npm workspace at the source root (shared/face and plugins/*/jsui).
#
# quillmere_add_face(<target> [NAMESPACE <ns>] JSUI <dir> [DEFINES <NAME>=<js literal> ...])
#   Installs the workspace packages once per build tree (npm ci against the committed
#   lock file, remembered by a stamp), builds the page in <dir> with Vite into the
#   build tree, zips exactly the files of shared/face/archive-files.txt and embeds the
#   zip as <ns>::jsui_zip (EmbeddedFace::jsui_zip when no namespace is given) in the
#   static library <target>. DEFINES become the page build's constants (Vite's define), so
#   one page source builds several editions' zips, each target into its own folder.
#   A page that ships files of its own (pictures) lists them in <dir>/archive-extra.txt.
#   The target gets the properties QUILLMERE_FACE_DIST, QUILLMERE_FACE_ZIP and
#   QUILLMERE_FACE_LIST (the zip's file list).

find_program(QUILLMERE_NODE node)
find_program(QUILLMERE_NPM npm)
if(NOT QUILLMERE_NODE OR NOT QUILLMERE_NPM)
    message(FATAL_ERROR "node and npm are needed for the front ends; run scripts/setup.sh")
endif()

set(QUILLMERE_FACE_WORKSPACE "${CMAKE_SOURCE_DIR}")
set(QUILLMERE_FACE_KIT "${CMAKE_SOURCE_DIR}/shared/face")

function(_quillmere_face_packages)
    if(TARGET quillmere_face_packages)
        return()
    endif()
    set(ws "${QUILLMERE_FACE_WORKSPACE}")
    file(GLOB manifests CONFIGURE_DEPENDS "${ws}/plugins/*/jsui/package.json")
    set(stamp "${CMAKE_BINARY_DIR}/face/npm-ci.stamp")
    add_custom_command(
        OUTPUT "${stamp}"
        COMMAND "${QUILLMERE_NPM}" ci --no-audit --no-fund --prefer-offline --loglevel=error
        COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
        WORKING_DIRECTORY "${ws}"
        DEPENDS "${ws}/package-lock.json" "${ws}/package.json" "${QUILLMERE_FACE_KIT}/package.json" ${manifests}
        COMMENT "Installing the front-end packages (npm ci)"
        VERBATIM)
    add_custom_target(quillmere_face_packages DEPENDS "${stamp}")
    set_property(GLOBAL PROPERTY QUILLMERE_FACE_PACKAGES_STAMP "${stamp}")
endfunction()

function(quillmere_add_face target)
    cmake_parse_arguments(ARG "" "JSUI;NAMESPACE" "DEFINES" ${ARGN})
    if(NOT ARG_NAMESPACE)
        set(ARG_NAMESPACE EmbeddedFace)
    endif()
    get_filename_component(jsui "${ARG_JSUI}" ABSOLUTE)
    set(defines "")
    foreach(entry IN LISTS ARG_DEFINES)
        string(FIND "${entry}" "=" eq)
        if(eq LESS 1)
            message(FATAL_ERROR "quillmere_add_face: DEFINES takes NAME=value, not '${entry}'")
        endif()
        string(SUBSTRING "${entry}" 0 ${eq} name)
        math(EXPR from "${eq} + 1")
        string(SUBSTRING "${entry}" ${from} -1 value)
        string(REPLACE "\\" "\\\\" value "${value}")
        string(REPLACE "\"" "\\\"" value "${value}")
        if(defines)
            string(APPEND defines ",")
        endif()
        string(APPEND defines "\"${name}\":\"${value}\"")
    endforeach()
    set(defines "{${defines}}")
    _quillmere_face_packages()
    get_property(stamp GLOBAL PROPERTY QUILLMERE_FACE_PACKAGES_STAMP)

    set(work "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    set(dist "${work}/dist")
    set(zip "${work}/jsui.zip")
    file(STRINGS "${QUILLMERE_FACE_KIT}/archive-files.txt" entries REGEX ".")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUILLMERE_FACE_KIT}/archive-files.txt")
    # A page's own files beyond the kit's (pictures), listed in its archive-extra.txt.
    if(EXISTS "${jsui}/archive-extra.txt")
        file(STRINGS "${jsui}/archive-extra.txt" extra REGEX ".")
        list(APPEND entries ${extra})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${jsui}/archive-extra.txt")
    endif()
    list(JOIN entries "\n" list_text)
    file(WRITE "${work}/archive-files.txt" "${list_text}\n")
    list(TRANSFORM entries PREPEND "${dist}/" OUTPUT_VARIABLE outputs)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${jsui}/src/*" "${jsui}/pictures/*" "${jsui}/index.html" "${jsui}/vite.config.js" "${jsui}/package.json"
        "${QUILLMERE_FACE_KIT}/src/*" "${QUILLMERE_FACE_KIT}/page/*" "${QUILLMERE_FACE_KIT}/vite.config.shared.js")

    add_custom_command(
        OUTPUT ${outputs}
        COMMAND "${CMAKE_COMMAND}" -E env "QUILLMERE_FACE_OUT=${dist}" "QUILLMERE_JUCE_MODULES_DIR=${QUILLMERE_JUCE_MODULES_DIR}"
                "QUILLMERE_FACE_DEFINES=${defines}"
                "${QUILLMERE_NODE}" "${QUILLMERE_FACE_WORKSPACE}/node_modules/vite/bin/vite.js" build --logLevel warn
        WORKING_DIRECTORY "${jsui}"
        DEPENDS "${stamp}" ${sources} "${QUILLMERE_FACE_KIT}/archive-files.txt"
        COMMENT "Building the ${target} page (Vite)"
        VERBATIM)
    add_custom_command(
        OUTPUT "${zip}"
        COMMAND "${CMAKE_COMMAND}" -E rm -f "${zip}"
        COMMAND "${CMAKE_COMMAND}" -E tar cf "${zip}" --format=zip ${entries}
        WORKING_DIRECTORY "${dist}"
        DEPENDS ${outputs}
        COMMENT "Zipping the ${target} page"
        VERBATIM)
    quillmere_add_binary_data(${target} NAMESPACE ${ARG_NAMESPACE} HEADER ${ARG_NAMESPACE}.h FILES "${zip}")
    set_target_properties(${target} PROPERTIES QUILLMERE_FACE_DIST "${dist}" QUILLMERE_FACE_ZIP "${zip}"
        QUILLMERE_FACE_LIST "${work}/archive-files.txt")
endfunction()
