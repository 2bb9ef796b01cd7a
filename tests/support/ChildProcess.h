// SPDX-License-Identifier: MIT
#pragma once
// Runs a piece of a test in a forked child, so that limits, dropped privileges, mounts and
// signals stay there, and hands what the child reports back to the test.

#include <cerrno>
#include <csignal>
#include <exception>
#include <functional>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace testsupport {

// The child writes its report through this descriptor: above every limit a test sets, so the
// report always gets out. A child that closes descriptors leaves this one open.
constexpr int kChildReportFd = 900;

// How a child ended.
struct ChildOutcome {
    std::string report; // what the body returned
    int status = 0;     // as waitpid gave it

    // The body returned: it was neither killed nor stopped by its alarm.
    bool Finished() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    bool KilledBy(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
    std::string Why() const {
        return KilledBy(SIGALRM) ? "the child hung until its alarm"
                                 : "the child died with status " + std::to_string(status);
    }
};

// A forked child that runs `body` under an alarm of `seconds` and reports what it returns.
// The child ends with _exit, so nothing of the test's own state runs or flushes twice; an
// exception that leaves the body becomes its report.
class Child {
public:
    explicit Child(const std::function<std::string()>& body, unsigned seconds = 20) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        pid_ = ::fork();
        if (pid_ < 0) {
            int error = errno;
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            throw std::system_error(error, std::generic_category(), "fork");
        }
        if (pid_ == 0) {
            ::close(pipeFds[0]);
            if (::dup2(pipeFds[1], kChildReportFd) < 0)
                ::_exit(3);
            ::close(pipeFds[1]);
            ::alarm(seconds);
            std::string text;
            try {
                text = body();
            } catch (const std::exception& e) {
                text = std::string("unexpected exception: ") + e.what() + "\n";
            } catch (...) {
                text = "unexpected exception\n";
            }
            for (size_t done = 0; done < text.size();) {
                ssize_t n = ::write(kChildReportFd, text.data() + done, text.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        report_ = pipeFds[0];
    }
    ~Child() {
        if (pid_ > 0)
            Wait();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads the child's report to its end and waits for the child.
    ChildOutcome Wait() {
        ChildOutcome outcome;
        char buffer[4096];
        for (ssize_t n; (n = ::read(report_, buffer, sizeof buffer)) != 0;) {
            if (n > 0)
                outcome.report.append(buffer, static_cast<size_t>(n));
            else if (errno != EINTR)
                break;
        }
        ::close(report_);
        while (::waitpid(pid_, &outcome.status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return outcome;
    }

private:
    pid_t pid_ = -1;
    int report_ = -1;
};

// Runs `body` in a child and waits for it.
inline ChildOutcome RunInChild(const std::function<std::string()>& body, unsigned seconds = 20) {
    return Child(body, seconds).Wait();
}

} // namespace testsupport
