// The order file's place: the directory of the running executable.
#include "core/orderfile.h"

#include "core/oscheck.h"

namespace core {

std::string programDirectory(FileSystem& fs) {
    std::string executable;
    checkOs(fs.executablePath(executable));
    return directoryOf(executable);
}

} // namespace core
