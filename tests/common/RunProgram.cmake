# intros_run_tests(PROGRAM SOURCE): PROGRAM's run tests, which run the finished program
# headless as a user would run it; nothing when the program is not built.
function(intros_run_tests program source)
  if(NOT TARGET ${program})
    return()
  endif()
  find_package(PNG REQUIRED)
  add_executable(${program}_run_tests ${source})
  target_link_libraries(${program}_run_tests PRIVATE video_read PNG::PNG GTest::gtest_main)
  string(TOUPPER ${program} name)
  target_compile_definitions(${program}_run_tests PRIVATE ${name}_PATH="$<TARGET_FILE:${program}>"
    ${name}_LINES="${CMAKE_SOURCE_DIR}/${program}/assets/lines.txt"
    ${name}_FRAMES="${CMAKE_CURRENT_SOURCE_DIR}/${program}_frames.txt")
  add_dependencies(${program}_run_tests ${program})
  gtest_discover_tests(${program}_run_tests PROPERTIES TIMEOUT 300)
endfunction()
