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

# The linker: lld where it is installed, which links our programs in under half the time.
find_program(ZORVAN_LLD ld.lld)
if(ZORVAN_LLD AND NOT ZORVAN_FUZZ)
    add_link_options(-fuse-ld=lld)
endif()

# An executable of ours: warnings, the shared include root, ffmpeg beside it.
function(zorvan_executable target)
    zorvan_warnings(${target})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
    add_dependencies(${target} zorvan_ffmpeg_link)
endfunction()

set(ZORVAN_RUN_ISOLATED "${PROJECT_SOURCE_DIR}/scripts/run-isolated")

# Precompiled headers. JUCE's module headers are most of what one of our translation units
# parses (about 3 s for the audio modules, 8 s with the GUI modules and GoogleTest), so the
# engine, the app and the test programs each parse them once.
option(ZORVAN_PCH "Precompile the JUCE and GoogleTest headers" ON)
set(ZORVAN_PCH_CORE_HEADERS
    <algorithm> <array> <atomic> <cmath> <functional> <map> <memory> <string> <vector>
    <juce_core/juce_core.h> <juce_events/juce_events.h> <juce_data_structures/juce_data_structures.h>
    <juce_audio_basics/juce_audio_basics.h> <juce_audio_formats/juce_audio_formats.h>
    <juce_audio_devices/juce_audio_devices.h> <juce_dsp/juce_dsp.h>)
set(ZORVAN_PCH_GUI_HEADERS ${ZORVAN_PCH_CORE_HEADERS}
    <juce_graphics/juce_graphics.h> <juce_gui_basics/juce_gui_basics.h> <juce_gui_extra/juce_gui_extra.h>)

# zorvan_precompile(<target> CORE|GUI [<extra header>...]): the target parses the JUCE
# headers it may see (the audio modules, or those and the GUI modules) once.
function(zorvan_precompile target kind)
    if(ZORVAN_PCH AND NOT ZORVAN_FUZZ)
        target_precompile_headers(${target} PRIVATE ${ZORVAN_PCH_${kind}_HEADERS} ${ARGN})
    endif()
endfunction()

# Whether <target> links <library>, directly or through the libraries it links.
function(zorvan_links target library out)
    set(seen)
    set(pending ${target})
    set(result FALSE)
    while(pending)
        list(POP_FRONT pending current)
        if(current STREQUAL library)
            set(result TRUE)
            break()
        endif()
        if(NOT TARGET ${current} OR current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(type ${current} TYPE)
        set(links)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link IN LISTS links)
            if(NOT link MATCHES "^\\$<" AND TARGET ${link})
                list(APPEND pending ${link})
            endif()
        endforeach()
    endwhile()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# Test and benchmark programs and their helpers, and the tests' own code: debug line
# tables only and light optimisation. The code under test (engine, app, JUCE) keeps the
# build's level; what the tests themselves compute is small. Halves the time the tests'
# sources take to compile.
set(ZORVAN_TEST_CODE_OPTIONS -O1 -g1 CACHE STRING "Compile options of the tests' own code")

# zorvan_add_test(NAME <name> LABELS <area>... SOURCES <file>...
#                 [LIBS <lib>...] [XVFB] [JACK] [KEYRING] [TIMEOUT <seconds>]
#                 [ASAN] [TSAN] [APP])
# Builds a GoogleTest executable and registers it with CTest. Each run gets its own
# temporary HOME (so the data folders are private); XVFB gives it a private X server,
# JACK a private JACK server on the dummy driver, KEYRING a private session bus with
# an unlocked Secret Service. ASAN and TSAN also run the test in ./test's sanitizer
# builds (labels asan and tsan; targets zorvan_asan_tests and zorvan_tsan_tests). JACK
# tests also get the label jack.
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
    if(ARG_JACK)
        # ./test runs these on their own, with its background build paused.
        list(APPEND labels jack)
    endif()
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
# Benchmarks are left out of the default build; the target "benchmarks" builds them all.
function(zorvan_add_benchmark)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    zorvan_executable(${ARG_NAME})
    target_link_libraries(${ARG_NAME} PRIVATE zorvan_bench_support ${ARG_LIBS} benchmark::benchmark)
    add_dependencies(benchmarks ${ARG_NAME})
endfunction()

# zorvan_precompile_tree(<folder>): every C++ program and library defined in <folder> and
# below that links GoogleTest reuses the test code's precompiled headers (with or without
# the GUI modules, by what it links), but for those that set their own and those built with
# the separation network's instruction sets and optimisation. (The headers are valid only
# where the same macros are defined, GoogleTest's among them.)
function(zorvan_precompile_tree folder)
    if(NOT ZORVAN_PCH OR ZORVAN_FUZZ)
        return()
    endif()
    get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(own ${target} PRECOMPILE_HEADERS)
        get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
        get_target_property(sources ${target} SOURCES)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$" OR own OR reused
                OR NOT sources MATCHES "\\.cpp")
            continue()
        endif()
        zorvan_links(${target} zorvan_stems stems)
        zorvan_links(${target} zorvan_stems_avx2 stems_avx2)
        zorvan_links(${target} GTest::gtest gtest)
        if(stems OR stems_avx2 OR NOT gtest)
            continue()
        endif()
        zorvan_links(${target} zorvan_juce_gui gui)
        if(gui)
            target_precompile_headers(${target} REUSE_FROM zorvan_test_pch_gui)
        else()
            target_precompile_headers(${target} REUSE_FROM zorvan_test_pch_core)
        endif()
    endforeach()
    get_property(children DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
    foreach(child IN LISTS children)
        zorvan_precompile_tree("${child}")
    endforeach()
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
