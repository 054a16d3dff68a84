# Links the program's own manifest (common controls 6, awareness of the
# screen's scale) into a Windows test program, so that the test loads and
# draws as the program does.
include_guard(GLOBAL)

function(korvane_link_program_manifest target)
    set(manifest ${CMAKE_SOURCE_DIR}/native/host/app/windows/korvane-pos.manifest)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-manifest.rc)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}-manifest.res.obj)
    file(WRITE ${script} "1 24 \"${manifest}\"\n")
    if(NOT CMAKE_RC_COMPILER)
        find_program(CMAKE_RC_COMPILER NAMES x86_64-w64-mingw32-windres windres REQUIRED)
    endif()
    add_custom_command(OUTPUT ${object}
        COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${script} -o ${object}
        DEPENDS ${script} ${manifest}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    target_sources(${target} PRIVATE ${object})
endfunction()
