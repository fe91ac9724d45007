#pragma once

#include <QString>

#include <array>
#include <cstdint>

// Versions are four bytes, least significant first: patch, minor, major, and a byte not shown.
using g_version_t = std::array<std::uint8_t, 4>;

inline constexpr g_version_t g_version_launcher = {4, 0, 2, 0};
inline constexpr g_version_t g_version_usb = {4, 0, 2, 0};
inline constexpr g_version_t g_version_eth = {3, 0, 2, 0};

// ".DDMMYYmmHH" with each two-digit field written units digit first, fixed at build time.
QString build_time();
QString shownVersion(const g_version_t &v);

// Window titles: prefix, shown version and build-time suffix, nothing between them.
QString launcherTitle();
QString usbMainTitle();
QString ethMainTitle();
