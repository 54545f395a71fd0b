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
