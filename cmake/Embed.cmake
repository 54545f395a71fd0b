# intros_embed(TARGET INPUT SYMBOL): compiles the bytes of INPUT (a build-time file) into
# TARGET as `SYMBOL` (namespace::name), declared in a header named after the input that
# the target can include as "assets/<name>.h".
function(intros_embed target input symbol)
  get_filename_component(name ${input} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embedded/assets)
  add_custom_command(
    OUTPUT ${dir}/${name}.cpp ${dir}/${name}.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND embed ${input} ${dir}/${name}.cpp ${symbol}
    DEPENDS embed ${input}
    COMMENT "Embedding ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${dir}/${name}.cpp)
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/embedded)
endfunction()

# intros_convert(TARGET SYMBOL OUTPUT COMMENT TEXT COMMAND TOOL ARGS... DEPENDS FILES...):
# runs a build-time converter that writes OUTPUT, then embeds OUTPUT in TARGET as SYMBOL.
function(intros_convert target symbol output)
  cmake_parse_arguments(arg "" "COMMENT" "COMMAND;DEPENDS" ${ARGN})
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${arg_COMMAND}
    DEPENDS ${arg_DEPENDS}
    COMMENT "${arg_COMMENT}"
    VERBATIM)
  intros_embed(${target} ${output} ${symbol})
endfunction()
