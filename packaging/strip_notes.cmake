# Run by CPack on the files it is about to pack, after its own strip: the
# programs lose the compiler's version notes too (.comment, .note), as
# Debian's dh_strip takes them from every program it packs.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
    if(IS_SYMLINK "${file}")
        continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        execute_process(COMMAND "${CPACK_VSU_STRIP}" --remove-section=.comment --remove-section=.note "${file}"
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "${CPACK_VSU_STRIP} could not strip ${file}")
        endif()
    endif()
endforeach()
