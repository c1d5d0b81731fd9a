# Writes OUT, a C++ header that holds the report page's style sheet and
# scripts as string constants, so that they are files of their own (which
# JavaScript and CSS tools can check) and still built into pelk-report,
# which reads nothing at run time.
#   cmake -DOUT=header.h -DASSETS="name=path;name=path" -P embed.cmake
# Each file becomes pelk::report::<name>, a std::string_view of its bytes.
# The comment a file opens with (/* ... */ and the line end after it) says
# what the file is for and is left out of the page.
cmake_minimum_required(VERSION 3.18)

set(header "// Made by src/report/embed.cmake from the files named below; edit those.\n")
string(APPEND header "#pragma once\n\n#include <string_view>\n\nnamespace pelk::report {\n")
foreach(asset IN LISTS ASSETS)
  string(FIND "${asset}" "=" eq)
  string(SUBSTRING "${asset}" 0 ${eq} name)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${asset}" ${from} -1 path)
  file(READ "${path}" text)
  if(text MATCHES "^/\\*")
    string(FIND "${text}" "*/\n" end)
    if(end LESS 0)
      message(FATAL_ERROR "${path}: the opening comment is not closed by */ and a line end")
    endif()
    math(EXPR end "${end} + 3")
    string(SUBSTRING "${text}" ${end} -1 text)
  endif()
  string(LENGTH "${text}" size)
  string(HEX "${text}" hex)
  # Twenty bytes a line, each as \xHH: the bytes exactly, whatever they are.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REPEAT "\\\\x.." 20 line)
  string(REGEX REPLACE "(${line})" "\\1\"\n    \"" escaped "${escaped}")
  get_filename_component(file "${path}" NAME)
  string(APPEND header "\n// ${file}, ${size} bytes.\n")
  string(APPEND header "inline constexpr std::string_view ${name}{\n    \"${escaped}\",\n    ${size}};\n")
endforeach()
string(APPEND header "\n} // namespace pelk::report\n")
file(WRITE "${OUT}.new" "${header}")
file(RENAME "${OUT}.new" "${OUT}")
