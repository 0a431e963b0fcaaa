# The tool's version, kept in one place: the newest release section of CHANGELOG.md,
# "## [X.Y.Z] - YYYY-MM-DD". Included before project().
#
# A build of the release's own commit, or of a source tree without git (a tarball), is X.Y.Z. A build
# of a later commit is X.Y.(Z+1)~gitYYYYMMDD.COMMIT (the commit's date in UTC and its short hash):
# it sorts after the release and before any next one, in dpkg and in AppStream alike.
#
# Sets:
#   ZT_RELEASE_VERSION  X.Y.Z of the newest release section
#   ZT_RELEASE_DATE     its date, YYYY-MM-DD
#   ZT_VERSION          the version of this build, as above
#   ZT_VERSION_DATE     the date of this build's source: the release's, or the commit's (YYYY-MM-DD)
#   ZT_SOURCE_DATE_EPOCH  that moment in seconds since 1970 (the release's day at 00:00 UTC, or the
#                       commit's time): the time stamp of the package's change log and of its files
#   ZT_RELEASES         "X.Y.Z=YYYY-MM-DD" for every release section, newest first
#
# -DZT_VERSION_OVERRIDE=V replaces ZT_VERSION (for a packager building outside git).

set(zt_changelog ${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md)
cmake_path(NORMAL_PATH zt_changelog)
file(STRINGS ${zt_changelog} zt_release_lines REGEX "^## \\[[0-9]+\\.[0-9]+\\.[0-9]+\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]")
if(NOT zt_release_lines)
    message(FATAL_ERROR "${zt_changelog} has no release section \"## [X.Y.Z] - YYYY-MM-DD\"")
endif()
set(ZT_RELEASES)
foreach(line IN LISTS zt_release_lines)
    string(REGEX REPLACE "^## \\[([0-9.]+)\\] - ([0-9-]+).*" "\\1=\\2" release "${line}")
    list(APPEND ZT_RELEASES ${release})
endforeach()
list(GET ZT_RELEASES 0 zt_newest)
string(REPLACE "=" ";" zt_newest "${zt_newest}")
list(GET zt_newest 0 ZT_RELEASE_VERSION)
list(GET zt_newest 1 ZT_RELEASE_DATE)
# CMake reruns this when the change log or the checked-out commit changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zt_changelog})

set(ZT_VERSION ${ZT_RELEASE_VERSION})
set(ZT_VERSION_DATE ${ZT_RELEASE_DATE})
# The release's day at 00:00 UTC, in seconds: days since 1970-01-01 by the civil-calendar formula.
string(REPLACE "-" ";" zt_ymd "${ZT_RELEASE_DATE}")
list(GET zt_ymd 0 zt_y)
list(GET zt_ymd 1 zt_m)
list(GET zt_ymd 2 zt_d)
math(EXPR zt_m "${zt_m} + 0")
math(EXPR zt_d "${zt_d} + 0")
if(zt_m LESS_EQUAL 2)
    math(EXPR zt_y "${zt_y} - 1")
    math(EXPR zt_mp "${zt_m} + 9")
else()
    math(EXPR zt_mp "${zt_m} - 3")
endif()
math(EXPR zt_era "${zt_y} / 400")
math(EXPR zt_yoe "${zt_y} - ${zt_era} * 400")
math(EXPR zt_doy "(153 * ${zt_mp} + 2) / 5 + ${zt_d} - 1")
math(EXPR zt_doe "${zt_yoe} * 365 + ${zt_yoe} / 4 - ${zt_yoe} / 100 + ${zt_doy}")
math(EXPR ZT_SOURCE_DATE_EPOCH "(${zt_era} * 146097 + ${zt_doe} - 719468) * 86400")

find_package(Git QUIET)
set(zt_git_dir)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/.. OUTPUT_VARIABLE zt_git_dir
                    RESULT_VARIABLE zt_result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT zt_result EQUAL 0)
        set(zt_git_dir)
    endif()
endif()
if(zt_git_dir)
    macro(zt_git out)
        execute_process(COMMAND ${GIT_EXECUTABLE} ${ARGN} WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/..
                        OUTPUT_VARIABLE ${out} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endmacro()
    zt_git(zt_head rev-parse HEAD)
    # The release's commit: the newest one that brought its heading into the change log. A commit
    # with the same files (a merge that brings nothing else) is the release too.
    zt_git(zt_release_commit log -n 1 --format=%H "-S## [${ZT_RELEASE_VERSION}]" -- CHANGELOG.md)
    set(zt_release_tree)
    if(zt_release_commit)
        zt_git(zt_release_tree rev-parse ${zt_release_commit}^{tree})
    endif()
    zt_git(zt_head_tree rev-parse HEAD^{tree})
    if(zt_head AND NOT zt_head_tree STREQUAL zt_release_tree)
        zt_git(zt_commit_time log -n 1 --format=%ct HEAD)
        zt_git(zt_short rev-parse --short=7 HEAD)
        # The commit's date in UTC: TIMESTAMP reads the time from SOURCE_DATE_EPOCH when it is set.
        set(zt_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
        set(ENV{SOURCE_DATE_EPOCH} ${zt_commit_time})
        string(TIMESTAMP zt_commit_day "%Y%m%d" UTC)
        string(TIMESTAMP ZT_VERSION_DATE "%Y-%m-%d" UTC)
        if(zt_saved_epoch STREQUAL "")
            unset(ENV{SOURCE_DATE_EPOCH})
        else()
            set(ENV{SOURCE_DATE_EPOCH} "${zt_saved_epoch}")
        endif()
        string(REPLACE "." ";" zt_parts "${ZT_RELEASE_VERSION}")
        list(GET zt_parts 0 zt_major)
        list(GET zt_parts 1 zt_minor)
        list(GET zt_parts 2 zt_patch)
        math(EXPR zt_patch "${zt_patch} + 1")
        set(ZT_VERSION "${zt_major}.${zt_minor}.${zt_patch}~git${zt_commit_day}.${zt_short}")
        set(ZT_SOURCE_DATE_EPOCH ${zt_commit_time})
    endif()
    # A new commit or checkout moves HEAD, and appends to its log.
    foreach(ref HEAD logs/HEAD)
        zt_git(zt_path rev-parse --path-format=absolute --git-path ${ref})
        if(EXISTS "${zt_path}")
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zt_path})
        endif()
    endforeach()
endif()

set(ZT_VERSION_OVERRIDE "" CACHE STRING "The version of this build in place of the one CHANGELOG.md and git give")
if(ZT_VERSION_OVERRIDE)
    set(ZT_VERSION ${ZT_VERSION_OVERRIDE})
endif()
message(STATUS "zttool version ${ZT_VERSION}")
