# Read by cpack before it packs: every time in the zip is SOURCE_DATE_EPOCH,
# taken from the last commit unless the caller sets it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C "${CPACK_PRELOADER_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_result ERROR_QUIET)
    if(NOT git_result EQUAL 0 OR commit_time STREQUAL "")
        message(FATAL_ERROR "No commit to take the package's time from: set SOURCE_DATE_EPOCH")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
endif()
