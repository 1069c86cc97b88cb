# The scanner and the parser of assembler text (the text form of instruction
# lists), generated into the build tree.
vesl_add_grammar(codegen Asm ${CMAKE_CURRENT_SOURCE_DIR}/codegen/Asm.y
  ${CMAKE_CURRENT_SOURCE_DIR}/codegen/Asm.l)
