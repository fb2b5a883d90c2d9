# The version and the time that the packages and the manual pages carry: the version of the
# changelog's top entry, and the time that SOURCE_DATE_EPOCH gives, else the last commit's,
# else the changelog's top entry's, so that two builds of one source agree.

# The version of the top entry of a Debian changelog.
function(libro_changelog_version var changelog)
  file(STRINGS ${changelog} top LIMIT_COUNT 1)
  if(NOT top MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\)")
    message(FATAL_ERROR "${changelog}: no version in its first line: ${top}")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# Seconds since 1970 of the date of the top entry of a Debian changelog.
function(libro_changelog_epoch var changelog)
  file(STRINGS ${changelog} trailers REGEX "^ -- ")
  list(GET trailers 0 trailer)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([+-])([0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "${changelog}: no date in its first trailer line: ${trailer}")
  endif()
  set(d ${CMAKE_MATCH_1})
  list(FIND months ${CMAKE_MATCH_2} m)
  set(y ${CMAKE_MATCH_3})
  math(EXPR seconds "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  math(EXPR offset "0 ${CMAKE_MATCH_7} (${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
  # Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar, years counted from
  # March so that a leap day is a year's last.
  if(m LESS 2)
    math(EXPR y "${y} - 1")
    math(EXPR m "${m} + 10")
  else()
    math(EXPR m "${m} - 2")
  endif()
  math(EXPR days "365 * ${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + (153 * ${m} + 2) / 5 + ${d} - 1 - 719468")
  math(EXPR epoch "${days} * 86400 + ${seconds} - (${offset})")
  set(${var} ${epoch} PARENT_SCOPE)
endfunction()

function(libro_source_date_epoch var)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: $ENV{SOURCE_DATE_EPOCH}")
    endif()
    set(${var} $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
    return()
  endif()
  find_program(LIBRO_GIT git)
  mark_as_advanced(LIBRO_GIT)
  if(LIBRO_GIT)
    # The source's own repository only, not one that a copy of it happens to sit in.
    execute_process(COMMAND ${LIBRO_GIT} rev-parse --show-toplevel --git-path logs/HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE failed
                    OUTPUT_VARIABLE paths OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed)
      string(REPLACE "\n" ";" paths "${paths}")
      list(GET paths 0 top)
      list(GET paths 1 log)
      file(REAL_PATH ${top} top)
      file(REAL_PATH ${PROJECT_SOURCE_DIR} source)
    endif()
    if(NOT failed AND top STREQUAL source)
      execute_process(COMMAND ${LIBRO_GIT} log -1 --format=%ct
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE failed
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT failed AND epoch MATCHES "^[0-9]+$")
        # A new commit configures again.
        get_filename_component(log ${log} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
        if(EXISTS ${log})
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${log})
        endif()
        set(${var} ${epoch} PARENT_SCOPE)
        return()
      endif()
    endif()
  endif()
  libro_changelog_epoch(epoch ${PROJECT_SOURCE_DIR}/doc/changelog)
  set(${var} ${epoch} PARENT_SCOPE)
endfunction()

# The UTC date, YYYY-MM-DD, of a time in seconds since 1970.
function(libro_epoch_date var epoch)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(had_saved FALSE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(had_saved TRUE)
  endif()
  # string(TIMESTAMP) gives the time that SOURCE_DATE_EPOCH holds.
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP date "%Y-%m-%d" UTC)
  if(had_saved)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${var} ${date} PARENT_SCOPE)
endfunction()
