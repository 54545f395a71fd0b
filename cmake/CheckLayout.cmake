# cmake -DSOURCE_DIR=<checkout> -P CheckLayout.cmake: fails when a program includes another
# program's files, or a folder below the programs includes a program's. What two programs
# share belongs below them (formats/, screen/, music/ ...); only the tests, the benchmarks
# and the fuzz targets, which drive the programs, include them.
set(programs intro_a intro_b intro_c modplay)
set(below pc host screen music formats tools)

# check(FOLDER FORBIDDEN...): every #include in FOLDER's sources against FORBIDDEN folders.
function(check folder)
  set(forbidden ${ARGN})
  list(JOIN forbidden "|" alternatives)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.hpp ${SOURCE_DIR}/${folder}/*.cpp
       ${SOURCE_DIR}/${folder}/*.c ${SOURCE_DIR}/${folder}/*.inc)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${includes})
      if(line MATCHES "include[ \t]*[<\"](\\.\\./)*(${alternatives})/")
        file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
        string(STRIP "${line}" line)
        set(found "${found}  ${name}: ${line}\n")
      endif()
    endforeach()
  endforeach()
  set(found "${found}" PARENT_SCOPE)
endfunction()

set(found "")
foreach(program ${programs})
  set(others ${programs})
  list(REMOVE_ITEM others ${program})
  check(${program} ${others})
endforeach()
foreach(folder ${below})
  check(${folder} ${programs})
endforeach()
if(found)
  message(FATAL_ERROR "A program's files are included from outside it; move what is shared below "
                      "the programs:\n${found}")
endif()
