# Build helpers: compiled scripts, the manifest every executable carries, and installer executables.

find_program(PYM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(PYM_LUAC luac.exe PATHS ${PYM_DEPS_PREFIX}/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

set(PYM_RES_DIR ${CMAKE_SOURCE_DIR}/setup/pymsetup/res)
set(PYM_ICON ${CMAKE_BINARY_DIR}/res/app.ico)
add_custom_command(OUTPUT ${PYM_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/res
    COMMAND ${PYM_PYTHON} ${PYM_RES_DIR}/make_icon.py ${PYM_ICON}
    DEPENDS ${PYM_RES_DIR}/make_icon.py
    COMMENT "Drawing the product icon")
add_custom_target(pym_icon DEPENDS ${PYM_ICON})

# Programs a user starts unelevated (the installed application, also from the Run key at log-on, where Windows
# never elevates): the same manifest without the elevation request.
file(READ ${PYM_RES_DIR}/pym.manifest invoker_manifest)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PYM_RES_DIR}/pym.manifest)
string(REGEX REPLACE "<!--[^>]*-->\n *(<requestedExecutionLevel level=\")requireAdministrator\"" "\\1asInvoker\""
       invoker_manifest "${invoker_manifest}")
if(NOT invoker_manifest MATCHES "level=\"asInvoker\"")
  message(FATAL_ERROR "pym.manifest: no requestedExecutionLevel to lower")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/res/asinvoker.manifest CONTENT "${invoker_manifest}" @ONLY)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/res/asinvoker.rc @ONLY CONTENT [[
// Generated: the manifest of the programs that run unelevated.
#include <winuser.h>
CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST "asinvoker.manifest"
]])

# Every executable: the manifest, the restricted DLL search before any other static initialiser and the lean
# std::terminate handler (setup/pymsetup/utility/base/terminatehandler.cpp).
# pym_executable_common(target [AS_INVOKER] [DLL_SEARCH_INIT object-library])
# DLL_SEARCH_INIT: the object library that restricts the search (default pym_dllsearch_init; installers' own).
function(pym_executable_common target)
  cmake_parse_arguments(ARG "AS_INVOKER" "DLL_SEARCH_INIT" "" ${ARGN})
  if(NOT ARG_DLL_SEARCH_INIT)
    set(ARG_DLL_SEARCH_INIT pym_dllsearch_init)
  endif()
  set(manifest_rc ${PYM_RES_DIR}/manifest.rc)
  set(manifest ${PYM_RES_DIR}/pym.manifest)
  if(ARG_AS_INVOKER)
    set(manifest_rc ${CMAKE_BINARY_DIR}/res/asinvoker.rc)
    set(manifest ${CMAKE_BINARY_DIR}/res/asinvoker.manifest)
  endif()
  target_sources(${target} PRIVATE ${manifest_rc} $<TARGET_OBJECTS:${ARG_DLL_SEARCH_INIT}>
                                   $<TARGET_OBJECTS:pym_terminate_handler>)
  set_source_files_properties(${manifest_rc} PROPERTIES OBJECT_DEPENDS ${manifest})
  target_link_libraries(${target} PRIVATE pym_base)
  # A 32-bit process gets the whole 4 GiB under a 64-bit Windows: room for large payload blocks.
  target_link_options(${target} PRIVATE -Wl,--large-address-aware)
  # The delay-load import libraries are found by name: a change of them relinks (cmake/DelayLoad.cmake).
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PYM_DELAYLIBS})
endfunction()

# Compiles Lua sources once with the i686 luac (-s) into one chunk that runs them in order; a single .luac/.bin
# file is taken as it is. Sets <out_var> to the chunk file and <out_var>_SHA256 to the file with its SHA-256
# (32 bytes), and adds a dependency of <target> on both.
function(pym_script_chunk target sources out_var)
  set(files "")
  set(names "")
  foreach(source ${sources})
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${source})
    file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${source})
    if(rel MATCHES "^\\.\\.")
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
    endif()
    list(APPEND names ${rel})
  endforeach()
  string(JOIN "+" rel ${names})
  string(MAKE_C_IDENTIFIER "${rel}" id)
  string(LENGTH "${id}" id_length)
  if(id_length GREATER 120)  # many sources: a name the file system takes, still one per list
    string(SHA1 id_hash "${rel}")
    string(SUBSTRING "${id}" 0 80 id)
    set(id "${id}_${id_hash}")
  endif()
  list(LENGTH files count)
  if(count EQUAL 1 AND NOT files MATCHES "\\.lua$")
    set(chunk ${files})
  else()
    set(chunk ${CMAKE_BINARY_DIR}/luac/${id}.luac)
  endif()
  set(digest ${CMAKE_BINARY_DIR}/luac/${id}.sha256)
  get_property(done GLOBAL PROPERTY PYM_CHUNK_${id})
  if(NOT done)
    set_property(GLOBAL PROPERTY PYM_CHUNK_${id} TRUE)
    if(NOT chunk STREQUAL files)
      add_custom_command(OUTPUT ${chunk}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/luac
          COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${PYM_LUAC} -s -o ${chunk} ${files}
          DEPENDS ${files}
          COMMENT "Compiling script ${rel}")
    endif()
    add_custom_command(OUTPUT ${digest}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/luac
        COMMAND ${PYM_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/chunk_digest.py ${chunk} ${digest}
        DEPENDS ${chunk} ${CMAKE_SOURCE_DIR}/cmake/chunk_digest.py
        COMMENT "Recording the digest of script ${rel}")
    add_custom_target(pym_chunk_${id} DEPENDS ${chunk} ${digest})
  endif()
  add_dependencies(${target} pym_chunk_${id})
  set(${out_var} ${chunk} PARENT_SCOPE)
  set(${out_var}_SHA256 ${digest} PARENT_SCOPE)
endfunction()

# The edition's facts as the caller's scope sets them (CMakeLists.txt has the product's): its fixed names, its
# endpoints and its texts (PYM_EDITION_TEXTS: a Lua file with a texts table, or "-" for the English ones), written as
# the EDITION resource and its digest (cmake/edition_resource.py). Sets <out_var> to the .rc
# lines that carry them and adds the dependency of <target>.
set(PYM_EDITION_ENTRIES
    install_folder=PYM_INSTALL_FOLDER_NAME install_log=PYM_INSTALL_LOG_NAME uninstall_log=PYM_UNINSTALL_LOG_NAME
    registry_key=PYM_PRODUCT_REGISTRY_KEY stat_library=PYM_STAT_LIBRARY helper_folder=PYM_HELPER_FOLDER
    instance=PYM_INSTANCE_NAME startup_value=PYM_STARTUP_VALUE_NAME app_window_class=PYM_APP_WINDOW_CLASS
    uninstall_folder_prefix=PYM_UNINSTALL_FOLDER_PREFIX stat_dispatch_host=PYM_STAT_DISPATCH_HOST
    install_number_url=PYM_INSTALL_NUMBER_URL)
function(pym_edition_resource target out_var)
  set(entries "")
  foreach(entry ${PYM_EDITION_ENTRIES})
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 key)
    list(GET entry 1 variable)
    list(APPEND entries "${key}=${${variable}}")
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_edition.bin)
  set(digest ${CMAKE_CURRENT_BINARY_DIR}/${target}_edition.sha256)
  # The values are part of the command: a changed setting writes the resource again.
  set(texts_depends "")
  if(NOT PYM_EDITION_TEXTS STREQUAL "-")
    set(texts_depends ${PYM_EDITION_TEXTS})
  endif()
  add_custom_command(OUTPUT ${out} ${digest}
      COMMAND ${PYM_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/edition_resource.py ${out} ${digest} ${PYM_EDITION_TEXTS}
              ${entries}
      DEPENDS ${CMAKE_SOURCE_DIR}/cmake/edition_resource.py ${texts_depends}
              ${CMAKE_SOURCE_DIR}/setup/pymsetup/utility/base/editiontexts.h
      COMMENT "Writing the edition of ${target}" VERBATIM)
  add_custom_target(${target}_edition DEPENDS ${out} ${digest})
  add_dependencies(${target} ${target}_edition)
  set(${out_var} "EDITION EDITION \"${out}\"\nEDITION SHA256 \"${digest}\"" PARENT_SCOPE)
  set(${out_var}_FILES ${out} ${digest} PARENT_SCOPE)
endfunction()

# The edition resource in a program that has no .rc of its own (a tool, a unit-test program).
# pym_edition_rc(target [UNIT_TESTS]) - UNIT_TESTS: the tests' program loads it before its tests.
function(pym_edition_rc target)
  pym_edition_resource(${target} lines)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_edition.rc)
  file(CONFIGURE OUTPUT ${rc} CONTENT "${lines}\n")
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${lines_FILES}")
  target_sources(${target} PRIVATE ${rc})
  if(ARGV1 STREQUAL "UNIT_TESTS")
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/setup/pymsetup/utility/base/editionenvironment_test.cpp)
  endif()
endfunction()

# Sets <out_var> to the VERSIONINFO resource text of an executable: version a.b.c.d, file name without ".exe",
# description; company, copyright and product name from the edition.
function(pym_version_info out_var version file_name description)
  string(REPLACE "." "," version_commas "${version}")
  string(CONFIGURE [[
VS_VERSION_INFO VERSIONINFO
FILEVERSION @version_commas@
PRODUCTVERSION @version_commas@
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_APP
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "080404b0"
    BEGIN
      VALUE "CompanyName", "@PYM_COMPANY_NAME@"
      VALUE "FileDescription", "@description@"
      VALUE "FileVersion", "@version@"
      VALUE "InternalName", "@file_name@"
      VALUE "LegalCopyright", "@PYM_LEGAL_COPYRIGHT@"
      VALUE "OriginalFilename", "@file_name@.exe"
      VALUE "ProductName", "@PYM_PRODUCT_NAME@"
      VALUE "ProductVersion", "@version@"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0804, 1200
  END
END
]] text @ONLY)
  string(REGEX REPLACE "\n$" "" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# The engine programs without an edition, which the builder makes an edition's programs of. Each carries a marker
# naming which program it is (the builder refuses any other file) and lies in the kit folder; the installer's and
# the uninstaller's are copied beside the native builder too, where it looks for them.
set(PYM_UNINSTALL_DIR ${CMAKE_SOURCE_DIR}/setup/pymsetup/uninstaller)
set(PYM_KIT_DIR ${CMAKE_BINARY_DIR}/kit)
set(PYM_BUILDER_DIR ${CMAKE_SOURCE_DIR}/build/native CACHE PATH "The native builder's folder (./build.sh builds it first)")
set(PYM_BUILDER ${PYM_BUILDER_DIR}/pymbuild)
set(PYM_RESTOOL ${PYM_BUILDER_DIR}/pymbuild_restool)
# pym_stub(target installer|uninstaller [BESIDE_BUILDER])
function(pym_stub target kind)
  set(marker ${CMAKE_CURRENT_BINARY_DIR}/${target}_kind.txt)
  file(CONFIGURE OUTPUT ${marker} CONTENT "${kind}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_stub.rc)
  file(CONFIGURE OUTPUT ${rc} CONTENT "KIND PYMSTUB \"${marker}\"\n")
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${marker})
  target_sources(${target} PRIVATE ${rc})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PYM_KIT_DIR})
  pym_lto_program(${target})
  if(ARGV2 STREQUAL "BESIDE_BUILDER")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PYM_BUILDER_DIR}
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${PYM_BUILDER_DIR}/)
  endif()
endfunction()

# The test stubs' windows answer the end-to-end tests' read-only query message (never a product's).
function(pym_test_hook target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/uikit/testhook.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/uikit/testhook_autoinstall.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/uikit)
endfunction()

# pym_add_installer_stub(NAME [TEST_HOOK]) - the installer engine; TEST_HOOK: a test stub whose window answers the
# end-to-end tests' query message (never a product's).
function(pym_add_installer_stub name)
  cmake_parse_arguments(ARG "TEST_HOOK" "" "" ${ARGN})
  add_executable(${name} WIN32)
  if(ARG_TEST_HOOK)
    pym_executable_common(${name} DLL_SEARCH_INIT pym_dllsearch_init_test_installer)
    pym_test_hook(${name})
    pym_stub(${name} installer)
  else()
    pym_executable_common(${name} DLL_SEARCH_INIT pym_dllsearch_init_installer)
    pym_stub(${name} installer BESIDE_BUILDER)
  endif()
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:pym_installer_main>)
  target_link_libraries(${name} PRIVATE pym_installer_core)
endfunction()

# pym_add_uninstaller_stub(NAME [TEST_HOOK]) - Uninstall.exe without an edition, on the installer's script engine
# and window toolkit; TEST_HOOK: a test stub whose window answers the end-to-end tests' query message.
function(pym_add_uninstaller_stub name)
  cmake_parse_arguments(ARG "TEST_HOOK" "" "" ${ARGN})
  add_executable(${name} WIN32
      ${PYM_UNINSTALL_DIR}/uninstall.cpp
      ${PYM_UNINSTALL_DIR}/uninstalloptions.cpp
      ${PYM_UNINSTALL_DIR}/uninstallwindow.cpp
      ${PYM_UNINSTALL_DIR}/librarycopies.cpp
      ${PYM_UNINSTALL_DIR}/feedbackdialog.cpp)
  pym_executable_common(${name})
  target_link_libraries(${name} PRIVATE pym_scriptengine pym_uikit ole32 shlwapi)
  if(ARG_TEST_HOOK)
    pym_test_hook(${name})
    pym_stub(${name} uninstaller)
  else()
    pym_stub(${name} uninstaller BESIDE_BUILDER)
  endif()
endfunction()

# A skin folder with what its images.py draws, made anew in the build tree from <skin_dir> (cmake/pack_skin.py
# --folder); sets <out_var> to the folder and <out_var>_STAMP to the file the drawing writes last. Every skin
# depends on the product skin's drawings too: a skin's images.py may build on them.
set(PYM_SKIN_DIR ${PYM_RES_DIR}/skin)
function(pym_skin_folder skin_dir out_var)
  get_filename_component(skin_dir "${skin_dir}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${skin_dir})
  string(MAKE_C_IDENTIFIER "${rel}" id)
  set(folder ${CMAKE_BINARY_DIR}/skins/${id})
  set(stamp ${CMAKE_BINARY_DIR}/skins/${id}.stamp)
  get_property(done GLOBAL PROPERTY PYM_SKIN_${id})
  if(NOT done)
    set_property(GLOBAL PROPERTY PYM_SKIN_${id} TRUE)
    file(GLOB_RECURSE skin_files CONFIGURE_DEPENDS ${skin_dir}/*)
    list(FILTER skin_files EXCLUDE REGEX "/__pycache__/")
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${PYM_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/pack_skin.py --folder ${skin_dir} ${folder}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${skin_files} ${PYM_SKIN_DIR}/images.py ${CMAKE_SOURCE_DIR}/cmake/pack_skin.py
        COMMENT "Drawing the skin ${rel}")
  endif()
  set(${out_var} ${folder} PARENT_SCOPE)
  set(${out_var}_STAMP ${stamp} PARENT_SCOPE)
endfunction()

# A Lua long string of a CMake value (the manifest's values are never escaped).
function(pym_lua_text out_var value)
  set(${out_var} "[==[${value}]==]" PARENT_SCOPE)
endfunction()
function(pym_lua_files out_var)
  set(items "")
  foreach(file ${ARGN})
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND items "[==[${file}]==]")
  endforeach()
  string(JOIN ", " items ${items})
  set(${out_var} "{${items}}" PARENT_SCOPE)
endfunction()

# pym_add_installer(NAME SETTINGS file... INSTALL file... UNINSTALL file... [PAYLOAD_DIR folder] [VERSION a.b.c.d]
#                   [OUTPUT_NAME name] [OUTPUT_DIR folder] [SKIN folder|NONE] [TEST_HOOK] [PAYLOAD_DEPENDS file...]
#                   [DAMAGED_SKIN folder] [PAYLOAD_ALSO_AS id] [UNINSTALLER file])
# An installer made by the builder from the edition configured in the caller's scope (its names, endpoints and
# texts: CMakeLists.txt has the product's) with the three scripts (several sources of one script make one chunk
# that runs them in order; a compiled chunk is taken as it is), the payload folder, the window's skin (SKIN: a skin
# folder, by default the product's; NONE: none), the product icon and version information. The generated manifest
# lies in the build tree (NAME.edition/edition.lua). TEST_HOOK: on the test stubs (installer and uninstaller). For tests of the engine's own
# refusals: DAMAGED_SKIN puts that folder's zip in unchecked (the builder would refuse it), PAYLOAD_ALSO_AS copies
# the payload to resource _7Z/<id>. UNINSTALLER: also writes the edition's uninstaller alone to that file.
function(pym_add_installer name)
  cmake_parse_arguments(ARG "TEST_HOOK" "VERSION;OUTPUT_NAME;OUTPUT_DIR;PAYLOAD_DIR;SKIN;DAMAGED_SKIN;PAYLOAD_ALSO_AS;UNINSTALLER"
                        "SETTINGS;INSTALL;UNINSTALL;PAYLOAD_DEPENDS" ${ARGN})
  foreach(required SETTINGS INSTALL UNINSTALL)
    if(NOT ARG_${required})
      message(FATAL_ERROR "pym_add_installer(${name}): ${required} is required")
    endif()
  endforeach()
  if(NOT ARG_VERSION)
    set(ARG_VERSION ${PROJECT_VERSION})
  endif()
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${name})
  endif()
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT ARG_SKIN)
    set(ARG_SKIN ${PYM_SKIN_DIR})
  endif()
  set(stub PymInstallerStub)
  set(uninstaller_stub UninstallStub)
  if(ARG_TEST_HOOK)
    set(stub PymInstallerTestStub)
    set(uninstaller_stub UninstallTestStub)
  endif()
  set(out ${ARG_OUTPUT_DIR}/${ARG_OUTPUT_NAME}.exe)
  set(depends ${PYM_BUILDER} ${PYM_ICON} ${stub} ${uninstaller_stub})

  set(skin_value false)
  if(NOT ARG_SKIN STREQUAL "NONE" AND NOT ARG_DAMAGED_SKIN)
    pym_skin_folder(${ARG_SKIN} skin)
    pym_lua_text(skin_value "${skin}")
    list(APPEND depends ${skin_STAMP})
  endif()
  set(payload_line "")
  if(ARG_PAYLOAD_DIR)
    get_filename_component(payload_dir "${ARG_PAYLOAD_DIR}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    pym_lua_text(payload_value "${payload_dir}")
    set(payload_line "payload = ${payload_value}")
    file(GLOB_RECURSE payload_files CONFIGURE_DEPENDS ${payload_dir}/*)
    list(APPEND depends ${payload_files} ${ARG_PAYLOAD_DEPENDS})
  endif()
  foreach(script SETTINGS INSTALL UNINSTALL)
    pym_lua_files(${script}_files ${ARG_${script}})
    list(APPEND depends ${ARG_${script}})
  endforeach()
  set(texts "")
  if(NOT PYM_EDITION_TEXTS STREQUAL "-")
    file(READ ${PYM_EDITION_TEXTS} texts)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PYM_EDITION_TEXTS})
  endif()
  foreach(value PYM_PRODUCT_NAME PYM_COMPANY_NAME PYM_LEGAL_COPYRIGHT PYM_INSTALL_FOLDER_NAME PYM_INSTALL_LOG_NAME
          PYM_UNINSTALL_LOG_NAME PYM_PRODUCT_REGISTRY_KEY PYM_STAT_LIBRARY PYM_HELPER_FOLDER PYM_INSTANCE_NAME
          PYM_STARTUP_VALUE_NAME PYM_APP_WINDOW_CLASS PYM_UNINSTALL_FOLDER_PREFIX PYM_STAT_DISPATCH_HOST
          PYM_INSTALL_NUMBER_URL ARG_OUTPUT_NAME PYM_ICON)
    pym_lua_text(lua_${value} "${${value}}")
  endforeach()
  set(edition_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.edition)
  file(CONFIGURE OUTPUT ${edition_dir}/edition.lua @ONLY CONTENT [[
-- Generated by pym_add_installer(@name@): the edition this build's settings make.
-- installer: @out@
product = {
  name = @lua_PYM_PRODUCT_NAME@,
  company = @lua_PYM_COMPANY_NAME@,
  copyright = @lua_PYM_LEGAL_COPYRIGHT@,
  version = "@ARG_VERSION@",
  description = @lua_PYM_PRODUCT_NAME@ .. " Installer",
  language = 0x0804,
}
output = @lua_ARG_OUTPUT_NAME@ .. ".exe"
icon = @lua_PYM_ICON@
scripts = {
  settings = @SETTINGS_files@,
  install = @INSTALL_files@,
  uninstall = @UNINSTALL_files@,
}
@payload_line@
skin = @skin_value@
names = {
  install_folder = @lua_PYM_INSTALL_FOLDER_NAME@,
  install_log = @lua_PYM_INSTALL_LOG_NAME@,
  uninstall_log = @lua_PYM_UNINSTALL_LOG_NAME@,
  registry_key = @lua_PYM_PRODUCT_REGISTRY_KEY@,
  stat_library = @lua_PYM_STAT_LIBRARY@,
  helper_folder = @lua_PYM_HELPER_FOLDER@,
  instance = @lua_PYM_INSTANCE_NAME@,
  startup_value = @lua_PYM_STARTUP_VALUE_NAME@,
  app_window_class = @lua_PYM_APP_WINDOW_CLASS@,
  uninstall_folder_prefix = @lua_PYM_UNINSTALL_FOLDER_PREFIX@,
}
endpoints = {
  stat_dispatch_host = @lua_PYM_STAT_DISPATCH_HOST@,
  install_number_url = @lua_PYM_INSTALL_NUMBER_URL@,
}
@texts@]])
  list(APPEND depends ${edition_dir}/edition.lua)

  set(build_command ${PYM_BUILDER} build ${edition_dir} -q -o ${out} --stub $<TARGET_FILE:${stub}>
                    --uninstaller-stub $<TARGET_FILE:${uninstaller_stub}>)
  set(after "")
  if(ARG_DAMAGED_SKIN)
    get_filename_component(damaged "${ARG_DAMAGED_SKIN}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(damaged_zip ${CMAKE_CURRENT_BINARY_DIR}/${name}_damaged_skin.zip)
    file(GLOB_RECURSE damaged_files CONFIGURE_DEPENDS ${damaged}/*)
    list(APPEND depends ${damaged_files})
    list(APPEND after COMMAND ${PYM_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/pack_skin.py ${damaged} ${damaged_zip}
                      COMMAND ${PYM_RESTOOL} ${out} ${out} --set ZIP 249 ${damaged_zip})
  endif()
  if(ARG_PAYLOAD_ALSO_AS)
    list(APPEND after COMMAND ${PYM_RESTOOL} ${out} ${out} --copy _7Z APP.7Z _7Z ${ARG_PAYLOAD_ALSO_AS})
  endif()
  set(outputs ${out})
  if(ARG_UNINSTALLER)
    list(APPEND outputs ${ARG_UNINSTALLER})
    list(APPEND after COMMAND ${PYM_BUILDER} uninstaller ${edition_dir} -q -o ${ARG_UNINSTALLER}
                      --uninstaller-stub $<TARGET_FILE:${uninstaller_stub}>)
  endif()
  add_custom_command(OUTPUT ${outputs}
      COMMAND ${build_command} ${after}
      DEPENDS ${depends}
      COMMENT "Building the installer ${ARG_OUTPUT_NAME}.exe" VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${outputs})
  add_dependencies(${name} pym_icon)
endfunction()
