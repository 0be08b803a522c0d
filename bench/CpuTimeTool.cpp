// bench_cputime: runs a command and prints the CPU seconds it used (user and
// system, all its threads and children) and its peak resident memory, as
//   user=<s> sys=<s> cpu=<s> maxrss_kib=<n> status=<exit status>
// on one line to the given file ("-": standard error).
//
//   bench_cputime <report file | -> <command> [arguments...]
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <report file | -> <command> [arguments...]\n", argv[0]);
        return 2;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        ::execvp(argv[2], argv + 2);
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 1;
        }
    }
    const double user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    const double sys = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::FILE* report = std::strcmp(argv[1], "-") == 0 ? stderr : std::fopen(argv[1], "a");
    if (report == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(report, "user=%.6f sys=%.6f cpu=%.6f maxrss_kib=%ld status=%d\n", user, sys, user + sys,
                 usage.ru_maxrss, exitStatus);
    if (report != stderr) std::fclose(report);
    return exitStatus;
}
