# System libraries outside the KnownDLLs that linked-in code imports (libcurl's TLS through Schannel) are
# delay-loaded: a program gets delay-load import libraries of the usual names first in its library path, so they
# load on first use from System32 (the loader hook in dllsearch) and never from the program's own folder.
find_program(PYM_NM ${PYM_MINGW_TRIPLE}-nm REQUIRED)
find_program(PYM_DLLTOOL ${PYM_MINGW_TRIPLE}-dlltool REQUIRED)
set(PYM_DELAYLIB_DIR ${CMAKE_BINARY_DIR}/delaylib)
foreach(dll crypt32 bcrypt)
  find_file(PYM_REGULAR_${dll} lib${dll}.a PATHS /usr/${PYM_MINGW_TRIPLE}/lib NO_DEFAULT_PATH REQUIRED)
  set(delaylib ${PYM_DELAYLIB_DIR}/lib${dll}.a)
  if(NOT EXISTS ${delaylib} OR PYM_REGULAR_${dll} IS_NEWER_THAN ${delaylib}
     OR ${CMAKE_CURRENT_LIST_DIR}/delaylib.py IS_NEWER_THAN ${delaylib})
    execute_process(COMMAND ${PYM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/delaylib.py ${PYM_NM} ${PYM_DLLTOOL}
                            ${PYM_REGULAR_${dll}} ${dll}.dll ${delaylib}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
link_directories(BEFORE ${PYM_DELAYLIB_DIR})
