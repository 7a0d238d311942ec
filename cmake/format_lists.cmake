# Reads the table of formats' names (src/formats/core/extensions.h) when the
# build is configured, and writes the files whose lists come from it, such
# as the manual page and the bash completion, from their templates.

# Sets, in the caller's scope, ENCCHECK_EXTENSIONS to the extensions of the
# rows of format_names in `header`, in their order, separated by one space,
# and ENCCHECK_UNRECOGNIZED_EMPTY and ENCCHECK_UNRECOGNIZED_FORMAT to the
# two reasons of the verdict unrecognized. A header that does not hold them
# as these rules read them stops the configure.
# Example: ENCCHECK_EXTENSIONS starts "xls xlt xla doc".
function(enccheck_read_format_names header)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${header}")
  file(READ "${header}" text)
  # A row holds no ';', so the table ends at the first "};" line.
  if(NOT text MATCHES "\ninline constexpr FormatNames format_names\\[\\] = {\n([^;]*)\n};\n")
    message(FATAL_ERROR "${header}: no table format_names[] = {...};")
  endif()
  set(rows "${CMAKE_MATCH_1}")
  set(space "[ \t\n]*")
  set(name "\"[^\"\\\\]+\"")
  set(words "\"[a-z0-9 ]*\"")
  set(extensions "")
  set(count 0)
  while(NOT rows MATCHES "^${space}$")
    # {"name", "short name", "extensions" "and more"},
    if(NOT rows MATCHES "^${space}{${name}, ${name},((${space}${words})+)},?")
      message(FATAL_ERROR "${header}: a row of format_names that is not "
        "{\"name\", \"short name\", \"extensions\"}: ${rows}")
    endif()
    set(pieces "${CMAKE_MATCH_1}")
    string(LENGTH "${CMAKE_MATCH_0}" length)
    string(SUBSTRING "${rows}" ${length} -1 rows)
    # The pieces join as the compiler joins adjacent literals, then split
    # at spaces as the program splits them.
    string(REGEX MATCHALL "${words}" pieces "${pieces}")
    string(REPLACE "\"" "" joined "${pieces}")
    string(REPLACE ";" "" joined "${joined}")
    string(REGEX MATCHALL "[a-z0-9]+" row_extensions "${joined}")
    foreach(e ${row_extensions})
      string(APPEND extensions " ${e}")
    endforeach()
    math(EXPR count "${count} + 1")
  endwhile()
  string(STRIP "${extensions}" extensions)
  if(extensions STREQUAL "")
    message(FATAL_ERROR "${header}: format_names has no extension")
  endif()
  foreach(reason EMPTY FORMAT)
    string(TOLOWER ${reason} lower)
    if(NOT text MATCHES "\ninline constexpr const char \\*unrecognized_${lower} = \"([^\"\\\\]+)\";\n")
      message(FATAL_ERROR "${header}: no unrecognized_${lower} = \"...\";")
    endif()
    set(ENCCHECK_UNRECOGNIZED_${reason} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endforeach()
  set(ENCCHECK_EXTENSIONS "${extensions}" PARENT_SCOPE)
  message(STATUS "Formats' names: ${count} rows")
endfunction()

# Sets `out` to the column after `text` on its line, a tab reaching the
# next multiple of 8.
# Example: "\tab" gives 10.
function(enccheck_columns text out)
  set(column 0)
  string(LENGTH "${text}" n)
  set(i 0)
  while(i LESS n)
    string(SUBSTRING "${text}" ${i} 1 c)
    if(c STREQUAL "\t")
      math(EXPR column "(${column} / 8 + 1) * 8")
    else()
      math(EXPR column "${column} + 1")
    endif()
    math(EXPR i "${i} + 1")
  endwhile()
  set(${out} ${column} PARENT_SCOPE)
endfunction()

# Writes `output` from the template `input`, in which each variable named
# in ARGN stands once as @NAME@: that place gets the words of ${NAME},
# filled from the placeholder's column to at most `width` columns (what
# follows the placeholder up to a space or the line's end counts with the
# last word), each further line starting with `indent`. The file is
# written only when its bytes change, so that what is made from it is not
# made again. A template without one of the names stops the configure.
# Example: "list: @L@.\n" with L "a b c", width 9 and indent "" gives
# "list: a b\nc.\n".
function(enccheck_fill input output width indent)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${input}")
  file(READ "${input}" text)
  enccheck_columns("${indent}" indent_columns)
  foreach(name ${ARGN})
    string(FIND "${text}" "@${name}@" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${input}: no @${name}@")
    endif()
    string(SUBSTRING "${text}" 0 ${at} before)
    string(LENGTH "@${name}@" length)
    math(EXPR from "${at} + ${length}")
    string(SUBSTRING "${text}" ${from} -1 after)
    string(FIND "${before}" "\n" line_start REVERSE)
    math(EXPR line_start "${line_start} + 1")
    string(SUBSTRING "${before}" ${line_start} -1 head)
    enccheck_columns("${head}" column)
    string(REGEX MATCH "^[^ \n]*" tail "${after}")
    string(LENGTH "${tail}" tail_length)
    string(REPLACE " " ";" words "${${name}}")
    list(LENGTH words left)
    set(filled "")
    foreach(w ${words})
      math(EXPR left "${left} - 1")
      string(LENGTH "${w}" w_length)
      if(left EQUAL 0)
        math(EXPR w_length "${w_length} + ${tail_length}")
      endif()
      math(EXPR next "${column} + 1 + ${w_length}")
      if(filled STREQUAL "")
        set(filled "${w}")
        math(EXPR column "${column} + ${w_length}")
      elseif(next GREATER width)
        string(APPEND filled "\n${indent}${w}")
        math(EXPR column "${indent_columns} + ${w_length}")
      else()
        string(APPEND filled " ${w}")
        set(column ${next})
      endif()
    endforeach()
    set(text "${before}${filled}${after}")
  endforeach()
  set(old "")
  if(EXISTS "${output}")
    file(READ "${output}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${output}" "${text}")
  endif()
endfunction()
