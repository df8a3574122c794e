// The real binary and the outside world: termination signals end the game in order, and a start without a
// display (and without the headless back end) ends at once instead of running on an invisible window.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace {

// Bounds for a process that misbehaves; a working engine takes a fraction of them.
constexpr int START_TIMEOUT_MS = 20000;
constexpr int EXIT_TIMEOUT_MS = 20000;
// A limit no test reaches: the run goes on until something ends it.
const char* kEndlessRun = "YOMITE_MAX_MS=4000000000";

// The engine as a child process with an environment of the test's making, its stderr in a file.
class EngineProcess {
  public:
    ~EngineProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_pidFd >= 0) close(m_pidFd);
    }
    // Starts the engine in `folder`; the variables that choose the back end, the display and the run are
    // dropped from the test's own environment, and `settings` ("NAME=value") added.
    bool Start(const std::string& folder, const std::string& stderrPath,
               const std::vector<std::string>& settings) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            std::string variable = *entry;
            std::string name = variable.substr(0, variable.find('='));
            if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "SDL_VIDEODRIVER" ||
                name.rfind("YOMITE_", 0) == 0)
                continue;
            environment.push_back(variable);
        }
        environment.push_back("SDL_AUDIODRIVER=dummy");
        environment.insert(environment.end(), settings.begin(), settings.end());
        std::vector<char*> envp;
        for (std::string& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        m_pid = fork();
        if (m_pid < 0) return false;
        if (m_pid == 0) {
            int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int out = open("/dev/null", O_WRONLY);
            if (err < 0 || out < 0 || dup2(err, 2) < 0 || dup2(out, 1) < 0 || chdir(folder.c_str()) != 0)
                _exit(127);
            char* argv[] = {const_cast<char*>(YOMITE_BINARY), nullptr};
            execve(YOMITE_BINARY, argv, envp.data());
            _exit(127);
        }
        m_pidFd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
        return m_pidFd >= 0;
    }
    // Waits until a file named `name` is written and closed in `directory` (false when the engine exits
    // first or the time runs out). The watch starts before the engine does, so nothing is missed.
    static int WatchDirectory(const std::string& directory) {
        int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd >= 0 && inotify_add_watch(fd, directory.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    bool WaitForFile(int watch, const std::string& name) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_TIMEOUT_MS);
        for (;;) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0) return false;
            pollfd fds[2] = {{watch, POLLIN, 0}, {m_pidFd, POLLIN, 0}};
            if (poll(fds, 2, left) <= 0) return false;
            if (fds[1].revents) return false;  // the engine ended before it wrote the file
            alignas(inotify_event) char buffer[4096];
            ssize_t count = read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < count;) {
                auto* event = reinterpret_cast<inotify_event*>(buffer + at);
                if (event->len && name == event->name) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
    void Signal(int sig) { kill(m_pid, sig); }
    // The exit status (128 + the signal for a process a signal ended), -1 when it has not ended in time.
    int WaitForExit() {
        pollfd fd = {m_pidFd, POLLIN, 0};
        if (poll(&fd, 1, EXIT_TIMEOUT_MS) <= 0) return -1;
        int status = 0;
        if (waitpid(m_pid, &status, 0) != m_pid) return -1;
        m_pid = -1;
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t m_pid = -1;
    int m_pidFd = -1;
};

class SignalsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(test::MakeIdleDemoFolder("game"));
        m_game = m_dir.path() + "/game";
        m_log = m_dir.path() + "/run.log";
        m_stderr = m_dir.path() + "/stderr.txt";
        m_options = test::ReadFile("game/DYOMITE.INI");
        ASSERT_FALSE(m_options.empty());
    }
    std::vector<std::string> Settings(std::vector<std::string> more) {
        more.push_back("XDG_RUNTIME_DIR=" + m_dir.path());
        more.push_back("YOMITE_LOG=" + m_log);
        return more;
    }
    // Runs the engine headless with a run that never ends by itself, and sends `sig` once its loop runs
    // (the run script's first shot is written); returns the exit status.
    int RunUntilSignal(int sig) {
        test::WriteFile("script.txt", "100 shot " + m_dir.path() + "/started.png\n");
        int watch = EngineProcess::WatchDirectory(m_dir.path());
        EXPECT_GE(watch, 0);
        EngineProcess engine;
        EXPECT_TRUE(engine.Start(m_game, m_stderr,
                                 Settings({"YOMITE_BACKEND=headless",
                                           "YOMITE_SCRIPT=" + m_dir.path() + "/script.txt", kEndlessRun})));
        bool started = engine.WaitForFile(watch, "started.png");
        close(watch);
        EXPECT_TRUE(started) << test::ReadFile(m_stderr);
        if (!started) return -1;
        engine.Signal(sig);
        return engine.WaitForExit();
    }
    std::string Log() { return test::ReadFile(m_log); }

    test::TempDir m_dir;
    std::string m_game;
    std::string m_log;
    std::string m_stderr;
    std::string m_options;
};

TEST_F(SignalsTest, ATerminationSignalEndsTheGameInOrderWithoutTheQuestion) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        test::WriteFile(m_log, "");
        EXPECT_EQ(RunUntilSignal(sig), 0);
        EXPECT_EQ(Log(), "");  // no exit question, no fatal error
        EXPECT_EQ(test::ReadFile("game/DYOMITE.INI"), m_options);
        EXPECT_FALSE(test::Exists("game/DYOMITE.INI.tmp"));
        unlink((m_dir.path() + "/started.png").c_str());
    }
}

TEST_F(SignalsTest, AnEngineThatNeverGetsToTheEndIsCutOffAfterASignal) {
    // The interpreter never leaves, so the end a signal asks for cannot run; the run is cut off soon after
    // the signal instead of at its (unreachable) time limit.
    test::WriteFile("spin.txt", "loop:\ngoto loop\n");
    ASSERT_EQ(test::RunMkgame("scenario spin.txt game/SCENARIO.SNR"), 0);
    EXPECT_EQ(RunUntilSignal(SIGTERM), 3);
    EXPECT_EQ(Log(), "fatal the run did not end\n");
}

TEST_F(SignalsTest, WithoutADisplayTheWindowIsNotMadeAndTheStartEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        int status;
    } cases[] = {
        {"no display", {}, 1},
        {"off-screen driver asked for", {"SDL_VIDEODRIVER=offscreen"}, 1},
        {"dummy driver asked for", {"SDL_VIDEODRIVER=dummy"}, 1},
        {"headless back end asked for", {"YOMITE_BACKEND=headless", "YOMITE_MAX_MS=1000"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(m_log, "");
        EngineProcess engine;
        ASSERT_TRUE(engine.Start(m_game, m_stderr, Settings(c.settings)));
        EXPECT_EQ(engine.WaitForExit(), c.status);
        std::string errors = test::ReadFile(m_stderr);
        if (c.status == 0) {
            EXPECT_EQ(Log(), "");
            EXPECT_EQ(errors.find("window"), std::string::npos) << errors;
            continue;
        }
        EXPECT_EQ(Log(), "box よみて デモ: RegisterClassEx Error\n");
        EXPECT_NE(errors.find("yomite: cannot open the game's window: "), std::string::npos) << errors;
        EXPECT_NE(errors.find("neither DISPLAY nor WAYLAND_DISPLAY is set"), std::string::npos) << errors;
        EXPECT_NE(errors.find("よみて デモ: RegisterClassEx Error\n"), std::string::npos) << errors;
    }
}

}  // namespace
