// Writes the build-time suffix header; leaves the file untouched when the value is the same,
// so an unchanged minute rebuilds nothing.
#include "launcher/MyDateTime.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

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
    if (in && old.str() == text)
        return 0;
    const std::string dir = path.substr(0, path.find_last_of('/'));
    ::mkdir(dir.c_str(), 0755);
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return out ? 0 : 1;
}
