// A terminal emulator for the tests: "pty_terminal -e PROGRAM ARGS..." runs
// the program on a new pseudo-terminal whose session it leads (forkpty), as
// a terminal window does, and throws away what it prints. SIGTERM closes
// the window: the master side is closed and the terminal exits, signalling
// nothing itself, so the kernel's hang-up reaches the session leader alone.
//
// When PTY_TERMINAL_DIR is set, the terminal writes its own process id to
// terminal.pid and the session leader's to session.pid there.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void writePid(const char* directory, const char* name, pid_t pid) {
    const std::string path = std::string(directory) + "/" + name;
    const std::string partial = path + ".partial";
    FILE* file = std::fopen(partial.c_str(), "w");
    if (!file)
        return;
    std::fprintf(file, "%d\n", static_cast<int>(pid));
    std::fclose(file);
    // Renamed into place, so that a reader never sees half a number.
    std::rename(partial.c_str(), path.c_str());
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (first < argc && std::strcmp(argv[first], "-e") == 0)
        ++first;
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s -e PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }

    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigprocmask(SIG_BLOCK, &terminate, nullptr);
    const int closeRequest = signalfd(-1, &terminate, SFD_CLOEXEC);
    if (closeRequest < 0) {
        std::perror("signalfd");
        return 1;
    }

    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) {
        std::perror("forkpty");
        return 1;
    }
    if (child == 0) {
        sigprocmask(SIG_UNBLOCK, &terminate, nullptr);
        execvp(argv[first], argv + first);
        std::perror("execvp");
        _exit(127);
    }
    if (const char* directory = std::getenv("PTY_TERMINAL_DIR")) {
        writePid(directory, "session.pid", child);
        writePid(directory, "terminal.pid", getpid());
    }

    pollfd watched[2] = {{master, POLLIN, 0}, {closeRequest, POLLIN, 0}};
    char buffer[4096];
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[1].revents & POLLIN)
            break; // the window is closed
        if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            // EIO once no process holds the slave side any more.
            if (read(master, buffer, sizeof buffer) <= 0) {
                int status = 0;
                waitpid(child, &status, 0);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
            }
        }
    }
    close(master);
    return 0;
}
