#pragma once

/** The product's identity and version. The version comes from the build
    (the project version in CMakeLists.txt), so it is written in one place. */
namespace heftwerk
{
#ifndef HEFTWERK_VERSION_STRING
#error "HEFTWERK_VERSION_STRING comes from the build: configure with CMake"
#endif

inline constexpr const char* pluginName = "Heftwerk";
inline constexpr const char* manufacturerName = "Qorvix";
inline constexpr const char* versionString = HEFTWERK_VERSION_STRING;
inline constexpr int versionCode = HEFTWERK_VERSION_CODE;
} // namespace heftwerk
