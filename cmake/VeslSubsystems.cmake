# The subsystems of the compiler library, lowest first. Dependencies run one
# way: a subsystem includes and calls only itself and the subsystems before it
# (checked by the test folder_order), so its objects and those before it link
# on their own.
set(VESL_SUBSYSTEMS foundation device frontend waves codegen builtins compiler output)

find_package(Threads REQUIRED)
set(VESL_THIRD_PARTY
  Boost::json Boost::filesystem Boost::system Boost::log Boost::log_setup Boost::thread
  Boost::serialization
  ZLIB::ZLIB Threads::Threads)

# vesl_closure(<subsystem> <out-var>): the subsystem and every subsystem before it.
function(vesl_closure sub out)
  list(FIND VESL_SUBSYSTEMS ${sub} position)
  math(EXPR count "${position} + 1")
  list(SUBLIST VESL_SUBSYSTEMS 0 ${count} closure)
  set(${out} ${closure} PARENT_SCOPE)
endfunction()

# vesl_link_subsystem(<target> <subsystem>): links the objects of a subsystem's closure.
function(vesl_link_subsystem target sub)
  vesl_closure(${sub} closure)
  foreach(s IN LISTS closure)
    target_link_libraries(${target} PRIVATE vesl_${s})
  endforeach()
  target_link_libraries(${target} PRIVATE ${VESL_THIRD_PARTY})
endfunction()
