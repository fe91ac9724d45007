// Writes the build-time suffix header; leaves the file untouched when the value is the same,
// so an unchanged minute rebuilds nothing.
#include "launcher/MyDateTime.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tvr-buildtime OUTPUT.h\n");
        return 2;
    }
    const std::string path = argv[1];
    const std::string text = "#pragma once\n#define TVR_BUILD_TIME \"" + my_date_time() + "\"\n";
    std::ifstream in(path);
    std::stringstream old;
    old << in.rdbuf();
    if (in && old.str() == text) return 0;
    std::error_code ignored; // a missing folder shows as the failed write below
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (!dir.empty()) std::filesystem::create_directories(dir, ignored);
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return out ? 0 : 1;
}
