# Every test runs through tests/support/run-in-own-home: a home, settings, data, cache, runtime and
# temporary folder of its own, gone when it ends. add_test is wrapped for the tests added by name, and the
# GoogleTest programs' cases run through it as their launcher.
set(KONFA_TEST_LAUNCHER ${CMAKE_SOURCE_DIR}/tests/support/run-in-own-home)
function(add_test)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "COMMAND_EXPAND_LISTS" "NAME;WORKING_DIRECTORY" "COMMAND;CONFIGURATIONS")
  if(NOT ARG_NAME OR NOT ARG_COMMAND)
    message(FATAL_ERROR "add_test: only add_test(NAME name COMMAND command ...) is used here")
  endif()
  # The command's arguments are handed on one by one, each as it stands: a semicolon inside one (a shell
  # command of several statements) keeps it one argument.
  set(arguments NAME ${ARG_NAME} COMMAND ${KONFA_TEST_LAUNCHER})
  set(first TRUE)
  foreach(argument IN LISTS ARG_COMMAND)
    if(first AND TARGET "${argument}")
      set(argument $<TARGET_FILE:${argument}>)
    endif()
    set(first FALSE)
    string(REPLACE ";" "\\;" argument "${argument}")
    list(APPEND arguments "${argument}")
  endforeach()
  if(ARG_WORKING_DIRECTORY)
    list(APPEND arguments WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
  endif()
  if(ARG_CONFIGURATIONS)
    list(APPEND arguments CONFIGURATIONS ${ARG_CONFIGURATIONS})
  endif()
  if(ARG_COMMAND_EXPAND_LISTS)
    list(APPEND arguments COMMAND_EXPAND_LISTS)
  endif()
  _add_test(${arguments})
  # A test that keeps files for a look when it fails copies them here (into the build tree, never /tmp).
  set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT_MODIFICATION
    "KONFA_FAILED_TEST_FILES=set:${CMAKE_BINARY_DIR}/failed-test-files/${ARG_NAME}")
endfunction()

# konfa_library(NAME [SHARED] SOURCES ... LIBS ...): one subsystem's library. Shared, so that the several
# hundred test programs and tools link one copy of each subsystem instead of carrying their own; static with
# KONFA_STATIC_LIBS (the fuzzers link everything into each target). SHARED asks for a shared library always.
function(konfa_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  if(ARG_SHARED OR NOT KONFA_STATIC_LIBS)
    add_library(${name} SHARED ${ARG_SOURCES})
    # No per-library export macro: every object compiles alike in every library kind.
    set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_compile_options(${name} PRIVATE ${KONFA_WARNINGS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
  if(ARG_PRIVATE_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_LIBS})
  endif()
endfunction()

# konfa_test(NAME SOURCES ... LIBS ...): one GoogleTest binary, its cases registered with CTest.
function(konfa_test name)
  if(KONFA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KONFA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} konfa_testsupport GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${KONFA_TEST_LAUNCHER})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "KONFA_RESOURCE_DIR=${KONFA_RESOURCE_DIR};KONFA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# konfa_fuzzer(NAME SOURCES ... LIBS ... SECONDS n [SEED_COMMAND command...]): a libFuzzer target run for a
# bounded time as a test. It starts from the real inputs committed in seeds/NAME beside it and, with
# SEED_COMMAND, from those the command writes into the folder given as its last argument before the run
# (a test of its own, NAME_seeds, that the run requires). A target keeps the files it works on in a
# konfa::testing::TempDir (tests/support/TempDir.h), gone when the run ends.
function(konfa_fuzzer name)
  if(NOT KONFA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SECONDS" "SOURCES;LIBS;SEED_COMMAND" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 60)
  endif()
  add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/TempDir.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE KONFA_TEST_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  # Inputs that once found a fault live in the source tree and are replayed first; the seed is fixed
  # so a run explores the same inputs on every machine.
  set(seed_dirs)
  foreach(dir ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name} ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
    if(IS_DIRECTORY ${dir})
      list(APPEND seed_dirs ${dir})
    endif()
  endforeach()
  if(ARG_SEED_COMMAND)
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${name}-seeds)
    file(MAKE_DIRECTORY ${generated})
    list(APPEND seed_dirs ${generated})
    add_test(NAME ${name}_seeds COMMAND ${ARG_SEED_COMMAND} ${generated})
    set_tests_properties(${name}_seeds PROPERTIES FIXTURES_SETUP ${name}_seeds)
  endif()
  # Every target runs at once on a loaded machine: a single input fails only when it takes a minute.
  add_test(NAME ${name}
    COMMAND ${name} -seed=1 -max_total_time=${ARG_SECONDS} -rss_limit_mb=2048 -timeout=60
            ${corpus} ${seed_dirs})
  if(ARG_SEED_COMMAND)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name}_seeds)
  endif()
endfunction()

# konfa_add_tests_in(DIR PREFIX LIBS...): every DIR/*Tests.cpp becomes the test binary PREFIX_<name>.
function(konfa_add_tests_in dir prefix)
  if(KONFA_FUZZ)
    return()
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/*Tests.cpp)
  foreach(src ${test_sources})
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "Tests$" "" stem ${stem})
    konfa_test(${prefix}_${stem} SOURCES ${src} LIBS ${ARGN})
  endforeach()
endfunction()

# konfa_window_tests(PREFIX [TEXT_SCALE] [SOURCES ...] LIBS ...): every tests/*Tests.cpp beside the caller
# becomes the window test binary PREFIX_<name> (with the extra SOURCES), linked with LIBS. Each binary is
# one test per scale, run on a private X server that starts once per binary: at device scale 1 and 2, and
# with TEXT_SCALE at text scale 1.5 too.
function(konfa_window_tests prefix)
  if(KONFA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "TEXT_SCALE" "" "SOURCES;LIBS" ${ARGN})
  set(variants scale1:1:96 scale2:2:96)
  if(ARG_TEXT_SCALE)
    list(APPEND variants text150:1:144)
  endif()
  file(GLOB window_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*Tests.cpp)
  foreach(src ${window_tests})
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "Tests$" "" stem ${stem})
    set(name ${prefix}_${stem})
    add_executable(${name} ${src} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${KONFA_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    foreach(variant ${variants})
      string(REPLACE ":" ";" variant ${variant})
      list(GET variant 0 suffix)
      list(GET variant 1 gdkscale)
      list(GET variant 2 dpi)
      add_test(NAME ${name}_${suffix}
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-under-xvfb ${gdkscale} ${dpi} $<TARGET_FILE:${name}>)
      set_tests_properties(${name}_${suffix} PROPERTIES
        ENVIRONMENT "KONFA_RESOURCE_DIR=${KONFA_RESOURCE_DIR};KONFA_SOURCE_DIR=${CMAKE_SOURCE_DIR};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/ui/framework/tests/lsan.supp:print_suppressions=0")
    endforeach()
  endforeach()
endfunction()

# konfa_program_test(NAME SCRIPT [SCALES n...] [RUNNER dbus|keyring|new-keyring|none] [TIMEOUT s] [ARGS ...]
#                    [ENVIRONMENT var=value...] [LEAKS suppressions] [UPDATE_CHECK] [SKIP_RETURN_CODE c]):
# the python SCRIPT beside the caller (tests/SCRIPT) drives the real program on a private X server, as
# `SCRIPT konfa ARGS...`. With SCALES one test per device scale, NAME_scale<n>; without, NAME at scale 1.
# RUNNER wraps it in a private session bus (dbus, the default), in a private session bus with an unlocked
# keyring (keyring) or with a Secret Service that has no keyring yet (new-keyring), or in nothing. The
# program's machine settings turn the update check off unless UPDATE_CHECK.
function(konfa_program_test name script)
  cmake_parse_arguments(ARG "UPDATE_CHECK" "RUNNER;TIMEOUT;LEAKS;SKIP_RETURN_CODE" "SCALES;ARGS;ENVIRONMENT"
    ${ARGN})
  if(NOT ARG_RUNNER OR ARG_RUNNER STREQUAL "dbus")
    set(runner dbus-run-session --)
  elseif(ARG_RUNNER STREQUAL "keyring")
    set(runner ${CMAKE_SOURCE_DIR}/app/tests/support/run-with-keyring)
  elseif(ARG_RUNNER STREQUAL "new-keyring")
    set(runner ${CMAKE_SOURCE_DIR}/app/tests/support/run-with-new-keyring)
  elseif(ARG_RUNNER STREQUAL "none")
    set(runner)
  else()
    message(FATAL_ERROR "konfa_program_test: unknown runner ${ARG_RUNNER}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  if(NOT ARG_LEAKS)
    set(ARG_LEAKS ${CMAKE_SOURCE_DIR}/ui/framework/tests/lsan.supp)
  endif()
  set(environment ${ARG_ENVIRONMENT})
  if(NOT ARG_UPDATE_CHECK)
    list(APPEND environment "KONFA_MACHINE_HIVE=${CMAKE_SOURCE_DIR}/app/tests/support/no-update-check.reg")
  endif()
  list(APPEND environment "KONFA_RESOURCE_DIR=${KONFA_RESOURCE_DIR}"
    "LSAN_OPTIONS=suppressions=${ARG_LEAKS}:print_suppressions=0")
  if(ARG_SCALES)
    set(variants)
    foreach(scale ${ARG_SCALES})
      list(APPEND variants "${name}_scale${scale}:${scale}")
    endforeach()
  else()
    set(variants "${name}:1")
  endif()
  foreach(variant ${variants})
    string(REPLACE ":" ";" variant ${variant})
    list(GET variant 0 test)
    list(GET variant 1 scale)
    add_test(NAME ${test}
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-under-xvfb ${scale} 96 ${runner}
              /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/${script} $<TARGET_FILE:konfa> ${ARG_ARGS})
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${ARG_TIMEOUT})
    if(ARG_SKIP_RETURN_CODE)
      set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE ${ARG_SKIP_RETURN_CODE})
    endif()
  endforeach()
endfunction()

# konfa_plugin_module(NAME SOURCES ... LIBS ... [OUTPUT_DIRECTORY dir]): an in-process server module
# (NAME.so, no "lib" prefix) loaded with dlopen. Only the COM entries (DllGetClassObject, DllCanUnloadNow,
# DllRegisterServer, DllUnregisterServer) are exported; everything linked into it stays private, so the
# module keeps its own lock count and statics beside the program's.
function(konfa_plugin_module name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  endif()
  target_compile_options(${name} PRIVATE ${KONFA_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  # The module carries its own copy of the platform layer (konfa_platform_private), never the program's.
  set(libs)
  foreach(lib ${ARG_LIBS})
    if(lib STREQUAL "konfa_platform")
      list(APPEND libs konfa_platform_private)
    elseif(NOT lib STREQUAL "konfa_interfaces")
      list(APPEND libs ${lib})
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE ${libs})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/PluginModule.map -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/PluginModule.map)
endfunction()
