#pragma once

/** Where the tests and the benchmark find the source tree and the programs
    and bundles this build tree made. The build writes the paths into a
    generated source file of their own (tools/CMakeLists.txt) rather than onto
    the compilers' command lines, so every other source compiles the same in
    any clone of the project and the compiler cache finds its object again. */
namespace heftwerk::buildpaths
{
extern const char* const sourceDir;
extern const char* const renderExe;
extern const char* const analyseExe;
extern const char* const galleryExe;
extern const char* const benchExe;
extern const char* const vst3Bundle;
extern const char* const lv2Bundle;
} // namespace heftwerk::buildpaths
