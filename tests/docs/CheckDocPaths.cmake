# cmake -DROOT=<repository> [-DDOCS=<file;...>] -P CheckDocPaths.cmake
#
# Fails when a document names a repository path that does not exist, so that a file moved
# or renamed without its mention breaks the tests. Without DOCS it reads every docs/*.md
# and also requires each of them to be linked from README.md.
#
# What counts as a path:
#   - a link target [text](target), relative to the document's folder (web addresses and
#     pure anchors aside; an anchor after the path is dropped);
#   - a backtick span, or a word of a fenced code block (without the brackets and
#     punctuation around it), that has no spaces or pattern characters, contains a slash
#     and either starts with an entry of the repository's top folder or ends in a file
#     extension or a slash. Build output (build*/), absolute paths and paths out of the
#     repository (../) are not the repository's.
if(NOT ROOT)
  message(FATAL_ERROR "CheckDocPaths.cmake needs -DROOT=<repository>")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(check_readme OFF)
if(NOT DOCS)
  file(GLOB DOCS "${ROOT}/docs/*.md")
  set(check_readme ON)
  if(NOT DOCS)
    message(FATAL_ERROR "no documents in ${ROOT}/docs")
  endif()
endif()

set(missing 0)
set(checked 0)

# Counts `path` when it is one of the repository's, and reports it when it is not there.
function(check_path doc path)
  if(path MATCHES "[ \t\n*?$%{}()=,'\"|&:]|<|>" OR NOT path MATCHES "/" OR path MATCHES "^(/|-|~|\\.\\.|build)")
    return()
  endif()
  string(REGEX REPLACE "/.*$" "" first "${path}")
  if(NOT (EXISTS "${ROOT}/${first}" OR path MATCHES "/$" OR path MATCHES "\\.[A-Za-z0-9]+$"))
    return()
  endif()
  math(EXPR n "${checked} + 1")
  set(checked ${n} PARENT_SCOPE)
  if(NOT EXISTS "${ROOT}/${path}")
    file(RELATIVE_PATH shown "${ROOT}" "${doc}")
    message("${shown}: `${path}` does not exist")
    math(EXPR n "${missing} + 1")
    set(missing ${n} PARENT_SCOPE)
  endif()
endfunction()

foreach(doc IN LISTS DOCS)
  if(NOT EXISTS "${doc}")
    message("${doc}: the document does not exist")
    math(EXPR missing "${missing} + 1")
    continue()
  endif()
  get_filename_component(doc_dir "${doc}" DIRECTORY)
  file(RELATIVE_PATH shown "${ROOT}" "${doc}")
  file(READ "${doc}" text)
  # Semicolons and brackets would split or bind CMake's lists.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")

  string(REGEX MATCHALL "```[^`]*```" blocks "${text}")
  foreach(block IN LISTS blocks)
    string(REGEX MATCHALL "[^ \t\n]+" words "${block}")
    foreach(word IN LISTS words)
      string(REGEX REPLACE "^[(\"'`]+" "" word "${word}")
      string(REGEX REPLACE "[)\"'`.,:]+$" "" word "${word}")
      check_path("${doc}" "${word}")
    endforeach()
  endforeach()
  string(REGEX REPLACE "```[^`]*```" "" text "${text}")

  string(REGEX MATCHALL "<close>\\([^) \n]+\\)" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^<close>\\(([^)]*)\\)$" "\\1" target "${link}")
    string(REGEX REPLACE "#.*$" "" target "${target}")
    if(target STREQUAL "" OR target MATCHES "^[a-z]+:")
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    if(NOT EXISTS "${doc_dir}/${target}")
      message("${shown}: the link target ${target} does not exist")
      math(EXPR missing "${missing} + 1")
    endif()
  endforeach()

  string(REGEX MATCHALL "`[^`]+`" spans "${text}")
  foreach(span IN LISTS spans)
    string(REGEX REPLACE "^`(.*)`$" "\\1" path "${span}")
    check_path("${doc}" "${path}")
  endforeach()

  if(check_readme)
    file(READ "${ROOT}/README.md" readme)
    string(FIND "${readme}" "](${shown})" at)
    if(at EQUAL -1)
      message("README.md: no link to ${shown}")
      math(EXPR missing "${missing} + 1")
    endif()
  endif()
endforeach()

if(missing GREATER 0)
  message(FATAL_ERROR "${missing} faults: paths named that do not exist, or documents the README does not link to")
endif()
list(LENGTH DOCS count)
message(STATUS "${checked} paths named in ${count} documents, all there")
