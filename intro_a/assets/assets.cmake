# intro_a_assets(TARGET): converts intro_a's logo, palette and exit picture from their
# editable sources and embeds them in TARGET as intro_a::kLogoImage (20480 bytes),
# intro_a::kStoredPalette (768) and intro_a::kExitScreen (2560), in the headers
# "assets/logo.h", "assets/palette.h" and "assets/exit_screen.h". The build also checks
# that the object stays on screen over every angle; the object and the text lines go into
# the scene data block, not here.
set(INTRO_A_ASSETS_DIR ${CMAKE_CURRENT_LIST_DIR})

function(intro_a_assets target)
  set(src ${INTRO_A_ASSETS_DIR})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/converted)
  intros_convert(${target} intro_a::kStoredPalette ${out}/palette.bin
    COMMAND artconv palette ${src}/palette.txt ${out}/palette.bin
    DEPENDS artconv ${src}/palette.txt
    COMMENT "Converting intro_a's palette")
  intros_convert(${target} intro_a::kLogoImage ${out}/logo.bin
    COMMAND artconv logo ${src}/logo.png ${src}/palette.txt ${out}/logo.bin
    DEPENDS artconv ${src}/logo.png ${src}/palette.txt
    COMMENT "Converting intro_a's logo")
  intros_convert(${target} intro_a::kExitScreen ${out}/exit_screen.bin
    COMMAND artconv exit ${src}/exit.txt ${out}/exit_screen.bin
    DEPENDS artconv ${src}/exit.txt
    COMMENT "Converting intro_a's exit picture")
  add_custom_command(
    OUTPUT ${out}/object.checked
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND artconv mesh ${src}/object.mesh
    COMMAND ${CMAKE_COMMAND} -E touch ${out}/object.checked
    DEPENDS artconv ${src}/object.mesh
    COMMENT "Checking that intro_a's object stays on screen"
    VERBATIM)
  target_sources(${target} PRIVATE ${out}/object.checked)
endfunction()
