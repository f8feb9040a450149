# The JUCE modules are compiled exactly once, into two static libraries that every
# program, test and benchmark links:
#   zorvan_juce_core  - the non-GUI modules; all the engine may use.
#   zorvan_juce_gui   - graphics and GUI modules, on top of zorvan_juce_core.
#
# JUCE's own module targets are INTERFACE libraries whose sources propagate to every
# consumer (and transitively through module dependencies), so linking them directly
# would compile juce_core again into every target. Instead each library takes only the
# sources of its own modules and repeats the modules' usage requirements.

find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(ZORVAN_SYS_CORE REQUIRED IMPORTED_TARGET
    alsa libcurl flac vorbis vorbisenc vorbisfile ogg zlib)
pkg_check_modules(ZORVAN_SYS_GUI REQUIRED IMPORTED_TARGET
    freetype2 fontconfig libpng libjpeg)

set(ZORVAN_JUCE_CORE_MODULES
    juce_core juce_events juce_data_structures juce_audio_basics
    juce_audio_formats juce_audio_devices juce_dsp)
set(ZORVAN_JUCE_GUI_MODULES
    juce_graphics juce_gui_basics juce_gui_extra)

# Settings shared by every translation unit that sees a JUCE header, so that all of
# them agree on the configuration (one definition rule).
set(ZORVAN_JUCE_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_WEB_BROWSER=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    # Debian strips JUCE's bundled codec sources; use the system libraries.
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    LINUX=1
    $<IF:$<CONFIG:Debug>,DEBUG=1;_DEBUG=1,NDEBUG=1;_NDEBUG=1>)

function(zorvan_add_juce_library name)
    cmake_parse_arguments(ARG "" "" "MODULES;AVAILABLE" ${ARGN})
    set(sources)
    foreach(module IN LISTS ARG_MODULES)
        get_target_property(module_sources ${module} INTERFACE_JUCE_MODULE_SOURCES)
        list(APPEND sources ${module_sources})
    endforeach()
    add_library(${name} STATIC ${sources})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_features(${name} PUBLIC cxx_std_17)
    # JUCE's headers are not ours: include them as system headers so our warning
    # flags do not report on them, and build JUCE's sources quietly.
    target_include_directories(${name} SYSTEM PUBLIC "${JUCE_MODULES_DIR}")
    target_compile_options(${name} PRIVATE -w)
    target_compile_definitions(${name} PUBLIC ${ZORVAN_JUCE_DEFINITIONS})
    foreach(module IN LISTS ARG_AVAILABLE)
        target_compile_definitions(${name} PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
    endforeach()
endfunction()

zorvan_add_juce_library(zorvan_juce_core
    MODULES ${ZORVAN_JUCE_CORE_MODULES}
    AVAILABLE ${ZORVAN_JUCE_CORE_MODULES})
target_link_libraries(zorvan_juce_core PUBLIC
    PkgConfig::ZORVAN_SYS_CORE Threads::Threads ${CMAKE_DL_LIBS} rt)
if(ZORVAN_USE_FFTW)
    pkg_check_modules(ZORVAN_FFTW REQUIRED IMPORTED_TARGET fftw3f)
    # JUCE's "shared" FFTW mode dlopens the bare name libfftw3f.so, which only the -dev
    # package provides, falls back to its own slower FFT without a word when that fails,
    # and unloads the library whenever the last transform goes away. Its "static" mode
    # calls the fftwf_ functions directly, so link them here instead (the versioned
    # shared library is what the program then needs at run time).
    target_compile_definitions(zorvan_juce_core PUBLIC JUCE_DSP_USE_STATIC_FFTW=1)
    target_link_libraries(zorvan_juce_core PUBLIC PkgConfig::ZORVAN_FFTW)
endif()

zorvan_add_juce_library(zorvan_juce_gui
    MODULES ${ZORVAN_JUCE_GUI_MODULES}
    AVAILABLE ${ZORVAN_JUCE_GUI_MODULES})
target_link_libraries(zorvan_juce_gui PUBLIC zorvan_juce_core PkgConfig::ZORVAN_SYS_GUI)

# Two of JUCE's readers do what UBSan reports, with results that are right, and the
# AddressSanitizer build would report them on every FLAC file and GIF picture it reads:
# the FLAC reader shifts negative samples left (two's complement in GCC, as every FLAC
# decoder relies on), and the GIF reader copies two bytes from before its block buffer on
# its first block, bytes it then skips. Those two modules are built without those checks.
if(ZORVAN_SANITIZE)
    set_source_files_properties(
        "${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp"
        TARGET_DIRECTORY zorvan_juce_core
        PROPERTIES COMPILE_OPTIONS "-fno-sanitize=shift-base")
    set_source_files_properties(
        "${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp"
        TARGET_DIRECTORY zorvan_juce_gui
        PROPERTIES COMPILE_OPTIONS "-fno-sanitize=bounds")
endif()
