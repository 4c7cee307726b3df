# What an install carries besides the plug-ins and programs (the desktop entry
# and icons of the Standalone, a manual page for each program, the copyright
# file and the notices), and the Debian package built from that install:
#   cmake --build build --target package   ->  build/package/heftwerk_<version>_<arch>.deb
# The destinations come from the install layout of the top-level CMakeLists.txt.

set(HEFTWERK_PACKAGE_SOURCE "${CMAKE_CURRENT_LIST_DIR}")
set(HEFTWERK_PACKAGE_BINARY "${CMAKE_BINARY_DIR}/package-files")
set(HEFTWERK_PACKAGE_MAINTAINER "Qorvix <support@qorvix.com>")
set(HEFTWERK_JUCE_VERSION "8.0.6+ds-2")
set(HEFTWERK_DOC_DIR "${HEFTWERK_INSTALL_SHARE_DIR}/doc/heftwerk")

# Desktop entry and icons (drawn by `heftwerk-artwork --icons`, committed in icons/).
install(FILES "${HEFTWERK_PACKAGE_SOURCE}/heftwerk.desktop" DESTINATION "${HEFTWERK_INSTALL_SHARE_DIR}/applications")
set(HEFTWERK_ICON_SIZES 16 22 24 32 48 64 128 256 512)
foreach(size IN LISTS HEFTWERK_ICON_SIZES)
    install(FILES "${HEFTWERK_PACKAGE_SOURCE}/icons/heftwerk-${size}.png"
            DESTINATION "${HEFTWERK_INSTALL_SHARE_DIR}/icons/hicolor/${size}x${size}/apps" RENAME heftwerk.png)
endforeach()

# Dates in the manual pages and the changelog: SOURCE_DATE_EPOCH when set, so
# a rebuild of the same sources can give the same files.
string(TIMESTAMP HEFTWERK_MAN_DATE "%B %Y" UTC)
string(TIMESTAMP HEFTWERK_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# Manual pages: the programs' own --help through help2man
# (scripts/make-man-page.sh), the Standalone's written by hand. Compressed as Debian's policy asks (gzip -9n: no name or time
# stamp in the file).
find_program(HEFTWERK_HELP2MAN help2man)
find_program(HEFTWERK_GZIP gzip)
set(HEFTWERK_MAN_PAGES)
configure_file("${HEFTWERK_PACKAGE_SOURCE}/heftwerk.1" "${HEFTWERK_PACKAGE_BINARY}/man-source/heftwerk.1" @ONLY)
set(HEFTWERK_TOOL_SUMMARIES
    "heftwerk-render=render audio files through the Heftwerk effect"
    "heftwerk-analyse=measure the Heftwerk effect and draw its curves and spectra"
    "heftwerk-gallery=draw the Heftwerk editor's skin as PNG pictures")
if(HEFTWERK_HELP2MAN AND HEFTWERK_GZIP)
    add_custom_command(OUTPUT "${HEFTWERK_PACKAGE_BINARY}/man/heftwerk.1.gz"
        COMMAND "${CMAKE_COMMAND}" -E copy "${HEFTWERK_PACKAGE_BINARY}/man-source/heftwerk.1" "${HEFTWERK_PACKAGE_BINARY}/man/heftwerk.1"
        COMMAND "${HEFTWERK_GZIP}" -9nf "${HEFTWERK_PACKAGE_BINARY}/man/heftwerk.1"
        DEPENDS "${HEFTWERK_PACKAGE_BINARY}/man-source/heftwerk.1" VERBATIM)
    list(APPEND HEFTWERK_MAN_PAGES "${HEFTWERK_PACKAGE_BINARY}/man/heftwerk.1.gz")
    foreach(entry IN LISTS HEFTWERK_TOOL_SUMMARIES)
        string(REGEX MATCH "^[^=]+" tool "${entry}")
        string(REGEX REPLACE "^[^=]+=" "" summary "${entry}")
        set(page "${HEFTWERK_PACKAGE_BINARY}/man/${tool}.1")
        # The programs run with a scratch home folder: the renderer's processor
        # would otherwise create the preset folders in the real one.
        add_custom_command(OUTPUT "${page}.gz"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${HEFTWERK_PACKAGE_BINARY}/man-home"
            COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY "HOME=${HEFTWERK_PACKAGE_BINARY}/man-home"
                    bash "${CMAKE_SOURCE_DIR}/scripts/make-man-page.sh" "$<TARGET_FILE:${tool}>" "${summary}"
                    "${PROJECT_VERSION}" "${page}"
            COMMAND "${HEFTWERK_GZIP}" -9nf "${page}"
            DEPENDS ${tool} "${CMAKE_SOURCE_DIR}/scripts/make-man-page.sh" VERBATIM)
        list(APPEND HEFTWERK_MAN_PAGES "${page}.gz")
    endforeach()
    add_custom_target(heftwerk-man-pages ALL DEPENDS ${HEFTWERK_MAN_PAGES})
    install(FILES ${HEFTWERK_MAN_PAGES} DESTINATION "${HEFTWERK_INSTALL_SHARE_DIR}/man/man1")
else()
    message(STATUS "help2man or gzip not found: no manual pages (scripts/setup.sh installs help2man)")
endif()

# The copyright file in Debian's machine-readable format: the template with the
# licence texts filled in from the files that carry them (this tree's LICENSE
# and font licences, the framework's copies of its components' licences).
# Each text becomes a paragraph body: lines indented by one space, empty
# lines as " .".
function(heftwerk_license_body out text)
    string(REGEX REPLACE "[ \t\r]+\n" "\n" text "${text}")
    string(REGEX REPLACE "^\n+" "" text "${text}")
    string(REGEX REPLACE "\n+$" "" text "${text}")
    string(REPLACE "\n\n" "\n.\n" text "${text}")
    string(REPLACE "\n\n" "\n.\n" text "${text}")
    string(REPLACE "\n" "\n " text "${text}")
    set(${out} " ${text}" PARENT_SCOPE)
endfunction()

file(READ "${CMAKE_SOURCE_DIR}/LICENSE" text)
heftwerk_license_body(HEFTWERK_LICENSE_AGPL "${text}")

# OFL-1.1: the licence paragraph of the fonts' own copyright files, already
# written in this format.
file(READ "${CMAKE_SOURCE_DIR}/resources/fonts/LICENSE-fonts.txt" text)
string(REGEX MATCH "\nLicense: OFL-1.1\n( [^\n]*\n)+" text "${text}")
string(REGEX REPLACE "^\nLicense: OFL-1.1\n" "" text "${text}")
string(REGEX REPLACE "\n$" "" HEFTWERK_LICENSE_OFL "${text}")

set(juce_formats "${HEFTWERK_JUCE_DIR}/modules/juce_audio_processors/format_types")
file(READ "${HEFTWERK_JUCE_DIR}/modules/juce_graphics/fonts/harfbuzz/COPYING" text)
heftwerk_license_body(HEFTWERK_LICENSE_HARFBUZZ "${text}")
file(READ "${juce_formats}/LV2_SDK/lv2/COPYING" text)
heftwerk_license_body(HEFTWERK_LICENSE_ISC "${text}")
# BSD-3-clause: the terms in the header of the VST3 SDK's base files.
file(READ "${juce_formats}/VST3_SDK/base/source/fobject.cpp" text)
string(REGEX MATCH "// Redistribution and use[^\n]*\n(//[^\n]*\n)*// OF THE POSSIBILITY OF SUCH DAMAGE\\." text "${text}")
string(REGEX REPLACE "(^|\n)//( |$)" "\\1" text "${text}")
string(REGEX REPLACE "(^|\n)//\n" "\\1\n" text "${text}")
heftwerk_license_body(HEFTWERK_LICENSE_BSD "${text}")
foreach(body IN ITEMS HEFTWERK_LICENSE_AGPL HEFTWERK_LICENSE_OFL HEFTWERK_LICENSE_HARFBUZZ HEFTWERK_LICENSE_ISC HEFTWERK_LICENSE_BSD)
    if(NOT ${body} MATCHES "[A-Za-z]")
        message(FATAL_ERROR "No licence text for ${body}: a file it is taken from has changed")
    endif()
endforeach()
configure_file("${HEFTWERK_PACKAGE_SOURCE}/copyright.in" "${HEFTWERK_PACKAGE_BINARY}/copyright" @ONLY)

# Debian's changelog for the package (a native package: the version has no
# Debian revision).
configure_file("${HEFTWERK_PACKAGE_SOURCE}/changelog.in" "${HEFTWERK_PACKAGE_BINARY}/changelog" @ONLY)
if(HEFTWERK_GZIP)
    execute_process(COMMAND "${HEFTWERK_GZIP}" -9nc "${HEFTWERK_PACKAGE_BINARY}/changelog"
                    OUTPUT_FILE "${HEFTWERK_PACKAGE_BINARY}/changelog.gz")
    install(FILES "${HEFTWERK_PACKAGE_BINARY}/changelog.gz" DESTINATION "${HEFTWERK_DOC_DIR}")
endif()
install(FILES "${HEFTWERK_PACKAGE_BINARY}/copyright" "${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.md"
        DESTINATION "${HEFTWERK_DOC_DIR}")

# The Debian package. Its Depends field is computed from the binaries by
# dpkg-shlibdeps; the binaries are stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME heftwerk)
set(CPACK_PACKAGE_VENDOR Qorvix)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${HEFTWERK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://qorvix.com/plugins/heftwerk")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo saturation and density effect (VST3, LV2, standalone)")
# The long description (cpack puts the summary above it as the first line).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Heftwerk adds saturation and density to a track or bus: six saturation
flavours (FET, TUBE, TAPE, HEFT, PUNCH, WARMTH) blended by level, three
voicing modes, swept input and output cut filters, tone, depth, auto gain,
an output limiter and a dry/wet mix, with A/B slots and a preset library.

This package holds the VST3 and LV2 plug-ins, the standalone application
and the command-line tools heftwerk-render (renders audio files through the
effect, optionally oversampled), heftwerk-analyse (curves, harmonics and
spectra as pictures) and heftwerk-gallery (the editor's skin as pictures).")
include(CPack)
