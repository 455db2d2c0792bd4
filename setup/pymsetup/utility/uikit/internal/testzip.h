// A tiny zip writer for the tests: stored or deflated entries, no extras.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pym::uikit::test {

struct ZipEntry {
    std::string path;
    std::string data;
    bool deflate = false;
};

std::string MakeZip(const std::vector<ZipEntry>& entries);

}  // namespace pym::uikit::test
