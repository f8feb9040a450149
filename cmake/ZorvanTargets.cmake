# Helpers shared by the engine, the programs, the tests and the benchmarks.

# Every executable lands in one folder, so a single link to the system ffmpeg sits
# beside each program, test and benchmark ("ffmpeg beside the executable").
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")

# zorvan_link_beside_programs(<target> <system path> <name>): a target that links a file
# or folder of the system into the programs' folder under <name>.
function(zorvan_link_beside_programs target source name)
    add_custom_command(
        OUTPUT "${CMAKE_BINARY_DIR}/bin/${name}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/bin"
        COMMAND ${CMAKE_COMMAND} -E create_symlink "${source}" "${CMAKE_BINARY_DIR}/bin/${name}"
        COMMENT "Linking ${name} beside the programs")
    add_custom_target(${target} ALL DEPENDS "${CMAKE_BINARY_DIR}/bin/${name}")
endfunction()

find_program(ZORVAN_SYSTEM_FFMPEG ffmpeg REQUIRED)
zorvan_link_beside_programs(zorvan_ffmpeg_link "${ZORVAN_SYSTEM_FFMPEG}" ffmpeg)

# Our own code builds with warnings on and none expected.
function(zorvan_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# An executable of ours: warnings, the shared include root, ffmpeg beside it.
function(zorvan_executable target)
    zorvan_warnings(${target})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
    add_dependencies(${target} zorvan_ffmpeg_link)
endfunction()

set(ZORVAN_RUN_ISOLATED "${PROJECT_SOURCE_DIR}/scripts/run-isolated")

# zorvan_add_test(NAME <name> LABELS <area>... SOURCES <file>...
#                 [LIBS <lib>...] [XVFB] [JACK] [KEYRING] [TIMEOUT <seconds>]
#                 [ASAN] [TSAN] [APP])
# Builds a GoogleTest executable and registers it with CTest. Each run gets its own
# temporary HOME (so the data folders are private); XVFB gives it a private X server,
# JACK a private JACK server on the dummy driver, KEYRING a private session bus with
# an unlocked Secret Service. ASAN and TSAN also run the test in ./test's sanitizer
# builds (labels asan and tsan; targets zorvan_asan_tests and zorvan_tsan_tests).
# APP marks a test that starts zorvan-deck itself: the program allows one instance per
# machine (its lock lives in /var/tmp, outside any HOME), so such tests never overlap.
function(zorvan_add_test)
    cmake_parse_arguments(ARG "XVFB;JACK;KEYRING;ASAN;TSAN;APP" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    zorvan_executable(${ARG_NAME})
    target_link_libraries(${ARG_NAME} PRIVATE zorvan_test_support ${ARG_LIBS} GTest::gtest GTest::gmock)
    set(isolation)
    if(ARG_XVFB)
        list(APPEND isolation --xvfb)
    endif()
    if(ARG_JACK)
        list(APPEND isolation --jack)
    endif()
    if(ARG_KEYRING)
        list(APPEND isolation --keyring)
    endif()
    add_test(NAME ${ARG_NAME}
        COMMAND "${ZORVAN_RUN_ISOLATED}" ${isolation} -- $<TARGET_FILE:${ARG_NAME}>)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(labels ${ARG_LABELS})
    if(ARG_ASAN)
        list(APPEND labels asan)
        set_property(GLOBAL APPEND PROPERTY ZORVAN_ASAN_TESTS ${ARG_NAME})
    endif()
    if(ARG_TSAN)
        list(APPEND labels tsan)
        set_property(GLOBAL APPEND PROPERTY ZORVAN_TSAN_TESTS ${ARG_NAME})
    endif()
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT})
    if(ARG_APP)
        set_tests_properties(${ARG_NAME} PROPERTIES RESOURCE_LOCK zorvan_deck_instance)
    endif()
    if(ARG_JACK)
        # The dummy JACK server paces blocks without real-time priority; alone on the
        # machine it keeps the device's pace, beside a full test run it does not.
        set_tests_properties(${ARG_NAME} PROPERTIES RUN_SERIAL TRUE)
    endif()
endfunction()

# zorvan_add_benchmark(NAME <name> SOURCES <file>... [LIBS <lib>...])
function(zorvan_add_benchmark)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    zorvan_executable(${ARG_NAME})
    target_link_libraries(${ARG_NAME} PRIVATE zorvan_bench_support ${ARG_LIBS} benchmark::benchmark)
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt, in name
# order, so that a new area only adds files of its own.
function(zorvan_add_subfolders)
    file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()
