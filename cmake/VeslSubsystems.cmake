# The subsystems of the compiler library and how their objects depend on each other.
set(VESL_SUBSYSTEMS foundation device waves codegen frontend compiler builtins output)

# Which subsystems' objects a subsystem's code calls into (headers alone need no entry).
set(VESL_NEEDS_foundation "")
set(VESL_NEEDS_device foundation)
set(VESL_NEEDS_waves foundation device codegen)
set(VESL_NEEDS_codegen foundation device waves)
set(VESL_NEEDS_frontend foundation device codegen)
set(VESL_NEEDS_compiler foundation device waves codegen frontend builtins)
set(VESL_NEEDS_builtins foundation device waves codegen frontend compiler)
set(VESL_NEEDS_output foundation device waves codegen frontend compiler builtins)

find_package(Threads REQUIRED)
set(VESL_THIRD_PARTY
  Boost::json Boost::filesystem Boost::system Boost::log Boost::log_setup Boost::thread
  Boost::serialization
  ZLIB::ZLIB Threads::Threads)

# vesl_closure(<subsystem> <out-var>): the subsystem and everything it needs.
function(vesl_closure sub out)
  set(todo ${sub})
  set(seen "")
  while(todo)
    list(POP_FRONT todo s)
    if(s IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${s})
    list(APPEND todo ${VESL_NEEDS_${s}})
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# vesl_link_subsystem(<target> <subsystem>): links the objects of a subsystem's closure.
function(vesl_link_subsystem target sub)
  vesl_closure(${sub} closure)
  foreach(s IN LISTS closure)
    target_link_libraries(${target} PRIVATE vesl_${s})
  endforeach()
  target_link_libraries(${target} PRIVATE ${VESL_THIRD_PARTY})
endfunction()
