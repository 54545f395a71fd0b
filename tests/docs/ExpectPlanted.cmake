# cmake -DROOT=<repository> -P ExpectPlanted.cmake
# The path check run on planted.md must fail and name exactly the planted bad paths.
set(checker ${CMAKE_CURRENT_LIST_DIR}/CheckDocPaths.cmake)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -DDOCS=${CMAKE_CURRENT_LIST_DIR}/planted.md -P ${checker}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
set(faults "")
if(result EQUAL 0)
  string(APPEND faults "the check passed a document with bad paths\n")
endif()
foreach(bad "`pc/NoSuchDevice.h`" "`nosuchroom/File.cpp`" "`music/gone/`" "../../docs/Moved.md" "`pc/AfterTheBreak.h`" "`pc/InsideACodeBlock.h`")
  string(FIND "${out}" "${bad}" at)
  if(at EQUAL -1)
    string(APPEND faults "${bad} was not reported\n")
  endif()
endforeach()
string(REGEX MATCHALL "[^\n]*does not exist" reported "${out}")
list(LENGTH reported count)
if(NOT count EQUAL 6)
  string(APPEND faults "${count} paths reported instead of the 6 planted\n")
endif()
if(faults)
  message(FATAL_ERROR "${faults}The check said:\n${out}")
endif()
