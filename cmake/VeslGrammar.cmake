# Generates a reentrant flex scanner and a pure bison parser into the build tree
# and adds them to a subsystem's object library.
#   vesl_add_grammar(<subsystem> <name> <grammar.y> <scanner.l>)
# The parser header is generated as <name>Parser.hpp, the scanner header as
# <name>Scanner.hpp, both under generated/<subsystem>/.
function(vesl_add_grammar subsystem name grammar scanner)
  set(out "${CMAKE_BINARY_DIR}/generated/${subsystem}")
  file(MAKE_DIRECTORY "${out}")
  bison_target(${name}Parser "${grammar}" "${out}/${name}Parser.cpp"
    DEFINES_FILE "${out}/${name}Parser.hpp"
    COMPILE_FLAGS "-Wall -Wno-yacc")
  flex_target(${name}Scanner "${scanner}" "${out}/${name}Scanner.cpp"
    DEFINES_FILE "${out}/${name}Scanner.hpp")
  add_flex_bison_dependency(${name}Scanner ${name}Parser)
  set(generated "${BISON_${name}Parser_OUTPUTS}" "${FLEX_${name}Scanner_OUTPUTS}")
  # Generated code is not ours to keep warning-free.
  set_source_files_properties(${generated} PROPERTIES COMPILE_OPTIONS "-w")
  target_sources(vesl_${subsystem} PRIVATE ${generated})
endfunction()
