// SPDX-License-Identifier: MIT
#include "Measure.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty string.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Forks, runs argv there and waits for it; -1 when it could not.
int ForkAndWait(const std::vector<char*>& argv, rusage* usage, const char* folder = nullptr,
                const char* out = nullptr, const char* err = nullptr) {
    pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    // In the child: a chdir or redirection failure exits 126, and 127 means execvp could not start
    // the command, so the parent's wait status tells the two apart.
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (folder && *folder && ::chdir(folder) != 0)
            ::_exit(126);
        // Each of standard output and standard error that has a path is opened truncated and made
        // the descriptor in its place; the extra descriptor is closed after dup2.
        for (auto [path, target] : {std::pair{out, STDOUT_FILENO}, std::pair{err, STDERR_FILENO}}) {
            if (!path)
                continue;
            int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, target) < 0)
                ::_exit(126);
            ::close(fd);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // wait4 fills `usage` with the child's resource figures as it reaps it; an interrupted wait is
    // retried so a signal to this process does not lose the child's status.
    int status = 0;
    while (::wait4(pid, &status, 0, usage) < 0)
        if (errno != EINTR)
            return -1;
    // The raw wait status, to be read with WIFEXITED and WEXITSTATUS; -1 only when fork or wait
    // failed.
    return status;
}

} // namespace

// argv[0] to argv[3] are RESULT FOLDER STDOUT STDERR, so fewer than five leaves no command to run.
int MeasureChild(int argc, char** argv) {
    if (argc < 5)
        return 2;
    std::vector<char*> command(argv + 4, argv + argc);
    command.push_back(nullptr);
    rusage usage{};
    // The clock starts before the fork, so the figure includes starting the command.
    auto start = std::chrono::steady_clock::now();
    int status = ForkAndWait(command, &usage, argv[1], argv[2], argv[3]);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FILE* result = std::fopen(argv[0], "w");
    if (!result)
        return 2;
    // Written as the three numbers RunSteps reads back, in this order.
    std::fprintf(result, "%.6f %ld %d\n", seconds, usage.ru_maxrss, status);
    return std::fclose(result) == 0 ? 0 : 2;
}

Measurement RunSteps(const std::vector<Step>& steps, const std::string& captureFile,
                     const std::string& helper) {
    Measurement result;
    result.ok = true;
    const std::string resultFile = captureFile + ".result";
    const std::string errFile = captureFile + ".err";
    for (const Step& step : steps) {
        const std::string& out = step.stdoutPath.empty() ? captureFile : step.stdoutPath;
        std::vector<std::string> args{helper, "measure", resultFile, step.folder, out, errFile};
        args.insert(args.end(), step.argv.begin(), step.argv.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The old result file goes first, so figures left by an earlier step cannot be read as
        // this step's when the helper writes none.
        std::remove(resultFile.c_str());
        rusage helperUsage{};
        int helperStatus = ForkAndWait(argv, &helperUsage);

        double seconds = 0;
        long rss = 0;
        int status = -1;
        std::ifstream figures(resultFile);
        // False when the helper did not exit 0 or the file did not hold all three numbers.
        bool measured = helperStatus == 0 && figures >> seconds >> rss >> status;
        // Seconds add up over the steps while the peak is the largest single step's, as the
        // Measurement fields promise.
        result.seconds += seconds;
        result.peakRssKiB = std::max(result.peakRssKiB, rss);
        // Only a step whose output went to the capture file replaces `output`, so it ends as the
        // last such step's text.
        if (step.stdoutPath.empty())
            result.output = ReadWhole(captureFile);
        // The first failing step ends the loop; the steps after it never run, and its standard
        // output and error go into the failure text.
        if (!measured || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            result.ok = false;
            std::string said = result.output + ReadWhole(errFile);
            result.failure = step.argv.front() + " failed (wait status " + std::to_string(status) +
                             ")" + (said.empty() ? "" : ": " + said);
            break;
        }
    }
    return result;
}
