// zurflsn.cpp - stand-in for the database's log-lookup tool, for the tests
// of getZurLogFileName.  Tests copy it into a test instance's bin folder.
//
// It writes its arguments, one a line after their count, to zurflsn.args
// beside itself, then runs the directives of zurflsn.rules beside itself in
// order:
//     print <text>     the rest of the line and a newline on standard output
//     flood <bytes>    that many bytes of output (lines of 79 'x' and a newline)
//     signal <number>  ends itself with that signal
//     core <number>    the same with core files allowed up to the hard limit
//                      (a core file goes beside the tool)
//     exit <code>      ends with that exit code
// Without rules it prints nothing and ends with 0.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string self = argv[0];
    std::string dir = self.substr(0, self.rfind('/') + 1);
    if (FILE* f = std::fopen((dir + "zurflsn.args").c_str(), "w")) {
        std::fprintf(f, "%d\n", argc - 1);
        for (int k = 1; k < argc; ++k) std::fprintf(f, "%s\n", argv[k]);
        std::fclose(f);
    }
    FILE* rules = std::fopen((dir + "zurflsn.rules").c_str(), "r");
    if (rules == nullptr) return 0;
    char line[4096];
    while (std::fgets(line, sizeof line, rules)) {
        line[std::strcspn(line, "\n")] = 0;
        const char* rest = std::strchr(line, ' ');
        rest = rest ? rest + 1 : "";
        if (std::strncmp(line, "print", 5) == 0) {
            std::printf("%s\n", rest);
        } else if (std::strncmp(line, "flood", 5) == 0) {
            long bytes = std::atol(rest);
            std::string row(79, 'x');
            row += '\n';
            for (long written = 0; written < bytes; written += 80)
                std::fwrite(row.data(), 1, bytes - written < 80 ? bytes - written : 80, stdout);
        } else if (std::strncmp(line, "signal", 6) == 0 || std::strncmp(line, "core", 4) == 0) {
            std::fflush(stdout);
            if (line[0] == 'c') {
                struct rlimit core;
                getrlimit(RLIMIT_CORE, &core);
                core.rlim_cur = core.rlim_max;
                setrlimit(RLIMIT_CORE, &core);
                if (chdir(dir.empty() ? "." : dir.c_str()) != 0) return 3;
            }
            int s = std::atoi(rest);
            signal(s, SIG_DFL);
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, s);
            sigprocmask(SIG_UNBLOCK, &set, nullptr);
            raise(s);
            pause();
        } else if (std::strncmp(line, "exit", 4) == 0) {
            std::fflush(stdout);
            std::fclose(rules);
            return std::atoi(rest);
        }
    }
    std::fclose(rules);
    return 0;
}
