# intros_pack_scene(TARGET [MESH file] LINES file MAX_LENGTH n [PAGE_LINES n]): after TARGET
# links, pad its file (for the web, its WebAssembly module) to an even size, patch the size
# into it as its TextBaseOffset and append the scene data block.
function(intros_pack_scene target)
  cmake_parse_arguments(arg "" "MESH;LINES;MAX_LENGTH;PAGE_LINES" "" ${ARGN})
  set(args --lines ${arg_LINES} --max-length ${arg_MAX_LENGTH})
  set(depends ${arg_LINES})
  if(arg_MESH)
    list(APPEND args --mesh ${arg_MESH})
    list(APPEND depends ${arg_MESH})
  endif()
  if(arg_PAGE_LINES)
    list(APPEND args --page-lines ${arg_PAGE_LINES})
  endif()
  add_dependencies(${target} scenepack)
  # A changed source relinks the program, which runs the packing again on a fresh file.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${depends})
  if(EMSCRIPTEN)
    # The page loads the module beside the script; the block goes into that.
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND $<TARGET_FILE:scenepack> link-wasm $<TARGET_FILE_DIR:${target}>/${target}.wasm ${args}
      VERBATIM)
  else()
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND $<TARGET_FILE:scenepack> link $<TARGET_FILE:${target}> ${args}
      VERBATIM)
  endif()
endfunction()
