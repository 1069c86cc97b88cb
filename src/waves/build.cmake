# The sample loops (encoding, wave arithmetic, shapes) are written to be turned
# into vector code; at -O2 the compiler only does that for loops whose length
# it knows, so these files ask for its full cost model (a GCC option; clang,
# used for the fuzz build, vectorises them unasked). Vector code changes no
# result: nothing is reassociated or contracted without -ffast-math.
set(vesl_vector_cost_model "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(vesl_vector_cost_model "-fvect-cost-model=dynamic")
endif()
set_source_files_properties(
  ${CMAKE_CURRENT_SOURCE_DIR}/waves/WaveformGeneratorShapes.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/waves/WaveformGeneratorCombineFunctions.cpp
  PROPERTIES COMPILE_OPTIONS "${vesl_vector_cost_model}")
# The encoder's limit-and-round steps are selects between values; the compiler
# makes them branch-free only when it may assume that a floating-point step
# raises no trap the program observes, which changes no value computed.
set_source_files_properties(
  ${CMAKE_CURRENT_SOURCE_DIR}/waves/SampleEncoder.cpp
  PROPERTIES COMPILE_OPTIONS "${vesl_vector_cost_model};-fno-trapping-math")
