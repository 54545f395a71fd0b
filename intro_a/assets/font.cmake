# intro_a_font(TARGET): packs the text-art font at build time and embeds the block in
# TARGET as intro_a::kFontBlock ("assets/font.h").
set(INTRO_A_FONT_SOURCE ${CMAKE_CURRENT_LIST_DIR}/font.txt)

function(intro_a_font target)
  set(block ${CMAKE_CURRENT_BINARY_DIR}/font/font.bin)
  add_custom_command(
    OUTPUT ${block}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/font
    # 80 glyphs: 79 of 5x12 and one of 6x12.
    COMMAND fontpack ${INTRO_A_FONT_SOURCE} ${block} --size 5052
    DEPENDS fontpack ${INTRO_A_FONT_SOURCE}
    COMMENT "Packing intro_a's font"
    VERBATIM)
  intros_embed(${target} ${block} intro_a::kFontBlock)
endfunction()
