# intro_c_assets(TARGET): converts intro_c's palette, font and closing words from their
# editable sources and embeds them in TARGET as intro_c::kStoredPalette (768 bytes),
# intro_c::kFontBlock (8298) and intro_c::kReportText (nine rows), in the headers
# "assets/palette.h", "assets/font.h" and "assets/report.h". The text lines go into the
# scene data block, not here.
set(INTRO_C_ASSETS_DIR ${CMAKE_CURRENT_LIST_DIR})

function(intro_c_assets target)
  set(src ${INTRO_C_ASSETS_DIR})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/converted)
  intros_convert(${target} intro_c::kStoredPalette ${out}/palette.bin
    COMMAND artconv palette ${src}/palette.txt ${out}/palette.bin
    DEPENDS artconv ${src}/palette.txt
    COMMENT "Converting intro_c's palette")
  # 53 glyphs of 9x10 and the 153x22 logo.
  intros_convert(${target} intro_c::kFontBlock ${out}/font.bin
    COMMAND fontpack ${src}/font.txt ${out}/font.bin --size 8298
    DEPENDS fontpack ${src}/font.txt
    COMMENT "Packing intro_c's font")
  intros_convert(${target} intro_c::kReportText ${out}/report.bin
    COMMAND artconv report ${src}/report.txt ${out}/report.bin
    DEPENDS artconv ${src}/report.txt
    COMMENT "Converting intro_c's closing words")
endfunction()
