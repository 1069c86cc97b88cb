# The scanner and the parser of the language, generated into the build tree.
vesl_add_grammar(frontend Vesl ${CMAKE_CURRENT_SOURCE_DIR}/frontend/Vesl.y
  ${CMAKE_CURRENT_SOURCE_DIR}/frontend/Vesl.l)
