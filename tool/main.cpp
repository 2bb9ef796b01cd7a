// SPDX-License-Identifier: MIT
#include "Sys.h"
#include "ThemeTool.h"
#include "ToolOutput.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A closed standard descriptor would be the number of the next file opened, which would then take
// what is printed: a theme, a log or an extracted file. /dev/null opened the other way round
// takes its place, so that a write to it fails, and is reported, as to the closed one.
void KeepStandardDescriptorsTaken() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st;
        if (Sys::Fstat(fd, &st) == 0 || errno != EBADF)
            continue;
        int opened = Sys::Open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY), 0);
        if (opened >= 0 && opened != fd)
            Sys::Close(opened);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Past a file-size limit a write then fails with EFBIG, which the run reports, instead of
    // the signal killing the program mid-write.
    std::signal(SIGXFSZ, SIG_IGN);
    KeepStandardDescriptorsTaken();
    int status =
        RunThemeTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    // Some file systems (NFS) tell of a write they could not make only when the file is closed.
    // Without a descriptor nothing can have been written to it.
    if (Sys::Close(STDOUT_FILENO) != 0 && errno != EINTR && errno != EBADF && std::cout.good())
        status = WriteError(std::cerr, errno);
    return status;
}
