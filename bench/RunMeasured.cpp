// Runs one program and writes what it cost, as wait4() reports it, into REPORT_FILE:
//   STATUS LAUNCHED WALL USER SYSTEM PEAK_RSS TIMED_OUT
// STATUS is the exit status (minus the signal number when a signal ended it); LAUNCHED is
// the CLOCK_MONOTONIC reading just before the fork, in seconds; WALL, USER and SYSTEM are
// seconds; PEAK_RSS is the peak resident memory in KiB; TIMED_OUT is 1 when the program was
// killed for running longer than TIMEOUT_SECONDS.
//
// Usage: RunMeasured REPORT_FILE TIMEOUT_SECONDS PROGRAM [ARGUMENT...]
//
// Why a program of its own: Linux counts the resident pages a child inherits from its parent
// at fork, and carries that peak across exec, so a program launched straight from a large
// process (a script interpreter) reports at least that process's size. Launched from this
// small one, a child's peak is its own. SIGINT and SIGTERM sent to this process are passed
// on to the program, so a caller stops the program by signalling this process.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t childPid = 0;
volatile sig_atomic_t timedOut = 0;

void passOn(int signalNumber)
{
    if (childPid > 0)
        kill(childPid, signalNumber);
}

void expire(int)
{
    timedOut = 1;
    if (childPid > 0)
        kill(childPid, SIGKILL);
}

double seconds(const timespec &time)
{
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

double seconds(const timeval &time)
{
    return double(time.tv_sec) + double(time.tv_usec) * 1e-6;
}

} // namespace

int main(int argc, char **argv)
{
    char *end = nullptr;
    const double timeoutSeconds = argc >= 4 ? std::strtod(argv[2], &end) : 0.0;
    if (argc < 4 || end == argv[2] || *end != '\0' || !(timeoutSeconds > 0.0)) {
        std::fprintf(stderr, "usage: RunMeasured REPORT_FILE TIMEOUT_SECONDS PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    std::FILE *report = std::fopen(argv[1], "we");
    if (!report) {
        std::perror("RunMeasured: cannot write the report");
        return 1;
    }

    // The handlers are in place, and the signals held back, until the child's id is known,
    // so a stop request that comes at once is passed on rather than lost.
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGALRM);
    sigset_t previousMask;
    sigprocmask(SIG_BLOCK, &handled, &previousMask);
    struct sigaction action = {};
    action.sa_handler = passOn;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = expire;
    sigaction(SIGALRM, &action, nullptr);

    timespec launched{};
    clock_gettime(CLOCK_MONOTONIC, &launched);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("RunMeasured: fork");
        return 1;
    }
    if (pid == 0) {
        // exec puts caught signals back to their defaults; the mask it keeps.
        sigprocmask(SIG_SETMASK, &previousMask, nullptr);
        execvp(argv[3], argv + 3);
        std::perror("RunMeasured: exec");
        _exit(127);
    }
    childPid = pid;
    itimerval limit{};
    limit.it_value.tv_sec = time_t(timeoutSeconds);
    limit.it_value.tv_usec = suseconds_t((timeoutSeconds - double(limit.it_value.tv_sec)) * 1e6);
    setitimer(ITIMER_REAL, &limit, nullptr);
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);

    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("RunMeasured: wait4");
            return 1;
        }
    }
    timespec ended{};
    clock_gettime(CLOCK_MONOTONIC, &ended);

    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    std::fprintf(report, "%d %.6f %.6f %.6f %.6f %ld %d\n", exitStatus, seconds(launched),
                 seconds(ended) - seconds(launched), seconds(usage.ru_utime), seconds(usage.ru_stime),
                 usage.ru_maxrss, int(timedOut));
    return std::fclose(report) == 0 ? 0 : 1;
}
