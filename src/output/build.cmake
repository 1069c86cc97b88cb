# The scanner and the parser of assembler text, generated into the build tree.
vesl_add_grammar(output Asm ${CMAKE_CURRENT_SOURCE_DIR}/output/Asm.y
  ${CMAKE_CURRENT_SOURCE_DIR}/output/Asm.l)
