# System libraries outside the KnownDLLs that linked-in code imports (libcurl's TLS through Schannel) are
# delay-loaded: a program gets delay-load import libraries of the usual names first in its library path, so they
# load on first use from System32 (the loader hook in dllsearch) and never from the program's own folder.
find_program(PYM_NM ${PYM_MINGW_TRIPLE}-nm REQUIRED)
find_program(PYM_DLLTOOL ${PYM_MINGW_TRIPLE}-dlltool REQUIRED)
set(PYM_DELAYLIB_DIR ${CMAKE_BINARY_DIR}/delaylib)
set(PYM_DELAYLIBS "")
set(PYM_DELAYED crypt32 bcrypt)
# A library dropped from the list must not go on shadowing the regular one.
file(GLOB stale ${PYM_DELAYLIB_DIR}/lib*.a)
foreach(lib ${stale})
  get_filename_component(stem ${lib} NAME_WE)
  string(REGEX REPLACE "^lib" "" stem ${stem})
  if(NOT stem IN_LIST PYM_DELAYED)
    file(REMOVE ${lib})
  endif()
endforeach()
foreach(dll ${PYM_DELAYED})
  find_file(PYM_REGULAR_${dll} lib${dll}.a PATHS /usr/${PYM_MINGW_TRIPLE}/lib NO_DEFAULT_PATH REQUIRED)
  set(delaylib ${PYM_DELAYLIB_DIR}/lib${dll}.a)
  list(APPEND PYM_DELAYLIBS ${delaylib})
  if(NOT EXISTS ${delaylib} OR PYM_REGULAR_${dll} IS_NEWER_THAN ${delaylib}
     OR ${CMAKE_CURRENT_LIST_DIR}/delaylib.py IS_NEWER_THAN ${delaylib})
    execute_process(COMMAND ${PYM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/delaylib.py ${PYM_NM} ${PYM_DLLTOOL}
                            ${PYM_REGULAR_${dll}} ${dll}.dll ${delaylib}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
link_directories(BEFORE ${PYM_DELAYLIB_DIR})
