# The three songs, compiled from their scores into ${CMAKE_BINARY_DIR}/songs. Targets that
# embed a song depend on the target `songs` (or `song_intro_a` and so on).
set(INTROS_SONGS_DIR ${CMAKE_BINARY_DIR}/songs CACHE INTERNAL "Folder of the compiled songs")
set(song_outputs)
set(song_wavs)
foreach(program intro_a intro_b intro_c)
  set(score ${CMAKE_SOURCE_DIR}/${program}/assets/song.score)
  if(NOT EXISTS ${score})
    continue()
  endif()
  set(options)
  if(program STREQUAL "intro_b")
    # The older loader of that build takes at most 64 patterns.
    set(options --max-patterns 64)
  endif()
  set(module ${INTROS_SONGS_DIR}/${program}.mod)
  add_custom_command(
    OUTPUT ${module}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${INTROS_SONGS_DIR}
    COMMAND songc ${score} ${module} ${options}
    DEPENDS songc ${score}
    COMMENT "Compiling the song of ${program}"
    VERBATIM)
  add_custom_target(song_${program} DEPENDS ${module})
  list(APPEND song_outputs ${module})

  # One pass of the song as the player renders it, for listening: the target song_wavs
  # (a build of the programs for the web has no player to run here).
  if(EMSCRIPTEN)
    continue()
  endif()
  set(wav ${INTROS_SONGS_DIR}/${program}.wav)
  add_custom_command(
    OUTPUT ${wav}
    COMMAND modplay ${module} --loops 1 --headless --wav ${wav}
    DEPENDS modplay ${module}
    COMMENT "Rendering the song of ${program}"
    VERBATIM)
  list(APPEND song_wavs ${wav})
endforeach()
add_custom_target(songs ALL DEPENDS ${song_outputs})
add_custom_target(song_wavs DEPENDS ${song_wavs})
