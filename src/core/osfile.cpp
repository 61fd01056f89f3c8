// What the file layers of every operating system share: the names of new files.
#include "core/osfile.h"

#include <random>
#include <string_view>

namespace core {

std::string temporaryName(const std::string& directory, const std::string& prefix) {
    static constexpr std::string_view Letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, Letters.size() - 1);
    std::string name = directory + prefix;
    for (int i = 0; i < 6; ++i)
        name += Letters[pick(random)];
    return name + ".tmp";
}

} // namespace core
