# intro_b_assets(TARGET): converts intro_b's logo, palette, font and exit picture from their
# editable sources and embeds them in TARGET as intro_b::kLogoImage (14639 bytes),
# intro_b::kStoredPalette (768), intro_b::kFontBlock (3864) and intro_b::kExitScreen
# (2560), in the headers "assets/logo.h", "assets/palette.h", "assets/font.h" and
# "assets/exit_screen.h". The text lines go into the scene data block, not here.
set(INTRO_B_ASSETS_DIR ${CMAKE_CURRENT_LIST_DIR})

function(intro_b_assets target)
  set(src ${INTRO_B_ASSETS_DIR})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/converted)
  intros_convert(${target} intro_b::kStoredPalette ${out}/palette.bin
    COMMAND artconv palette ${src}/palette.txt ${out}/palette.bin
    DEPENDS artconv ${src}/palette.txt
    COMMENT "Converting intro_b's palette")
  # Rows of 320 from row 150, column 60 to row 195, column 298 of the background.
  intros_convert(${target} intro_b::kLogoImage ${out}/logo.bin
    COMMAND artconv logo ${src}/logo.png ${src}/palette.txt ${out}/logo.bin 48060 14639
    DEPENDS artconv ${src}/logo.png ${src}/palette.txt
    COMMENT "Converting intro_b's logo")
  # 46 glyphs of 9x9.
  intros_convert(${target} intro_b::kFontBlock ${out}/font.bin
    COMMAND fontpack ${src}/font.txt ${out}/font.bin --size 3864
    DEPENDS fontpack ${src}/font.txt
    COMMENT "Packing intro_b's font")
  intros_convert(${target} intro_b::kExitScreen ${out}/exit_screen.bin
    COMMAND artconv exit ${src}/exit.txt ${out}/exit_screen.bin
    DEPENDS artconv ${src}/exit.txt
    COMMENT "Converting intro_b's exit picture")
endfunction()
