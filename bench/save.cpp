// Saving speed: a quick save and a quick load of one record, and the first save that lays out the whole
// slot file, each beside a plain write of the same bytes into a file of its own.
//
// The game is the benchmarks' game (bench_game.h) showing its reading scene, with the menu strings' save
// identity and record size. The quick saves run on a full quick-save file, so each one also drops the
// oldest record (the steady state of a player who quick-saves often).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_game.h"
#include "bench/rate_reporter.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "render/save_thumbnail.h"
#include "script/interpreter.h"
#include "script/save_files.h"
#include "script/script_reader.h"
#include "shell/shell_state.h"

namespace {

const char IDENTITY[] = "BENCH SAVE DATA";
constexpr size_t RECORD = 155563;

BenchGame* g_game = nullptr;
std::vector<uint8_t> g_scenario;

bool SetUpGame() {
    if (g_game) return true;
    g_game = new BenchGame();
    if (!g_game->Build()) return false;
    mkdir("SAVE", 0755);
    g_SaveIdentity = IDENTITY;
    g_SaveIdentityLength = static_cast<int>(std::strlen(IDENTITY));
    g_SaveFileSize = static_cast<int>(RECORD);
    // A scenario that stops at once: a load reads it again from the file.
    g_scenario.assign(64, 0);
    FILE* file = std::fopen("SCENARIO.SNR", "wb");
    if (!file) return false;
    std::fwrite(g_scenario.data(), 1, g_scenario.size(), file);
    std::fclose(file);
    g_ScenarioFileName = "SCENARIO.SNR";
    SetScenarioImage(g_scenario.data(), static_cast<uint32_t>(g_scenario.size()));
    ShowReadingScene("CG\\BGA", 0);
    return true;
}

// What the quick-save command asks of the game: play at a click wait, nothing running.
void ReadyForCommand() {
    g_Busy = 0;
    g_ScreenMode = 0;
    g_SaveFileOpen = 0;
    g_SavePermitted = g_LoadPermitted = 1;
    g_PendingOpcode = 0;
    g_ResumeOffset = 0;
}

// Writes `bytes` bytes into a new file and closes it: the plain write the engine's writes are held to.
void PlainWrite(const char* path, const std::vector<uint8_t>& bytes) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
}

void BM_QuickSave(benchmark::State& state) {
    if (!SetUpGame()) return state.SkipWithError("no game");
    for (int i = 0; i < QUICK_SAVE_COUNT; ++i) {
        ReadyForCommand();
        CmdQuickSave();
    }
    for (auto _ : state) {
        ReadyForCommand();
        CmdQuickSave();
    }
    struct stat st {};
    if (stat("SAVE/SaveData.QSV", &st) != 0 ||
        static_cast<size_t>(st.st_size) != sizeof IDENTITY - 1 + 10 * RECORD)
        state.SkipWithError("the quick-save file does not hold ten records");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RECORD));
}
BENCHMARK(BM_QuickSave)->Unit(benchmark::kMillisecond);

void BM_QuickLoad(benchmark::State& state) {
    if (!SetUpGame()) return state.SkipWithError("no game");
    ReadyForCommand();
    CmdQuickSave();
    for (auto _ : state) {
        ReadyForCommand();
        if (!LoadQuickSaveRecord(0)) {
            state.SkipWithError("the quick save does not load");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RECORD));
}
BENCHMARK(BM_QuickLoad)->Unit(benchmark::kMillisecond);

void BM_PlainWriteRecord(benchmark::State& state) {
    std::vector<uint8_t> bytes(RECORD, 0x5A);
    for (auto _ : state) PlainWrite("plain-record.bin", bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RECORD));
}
BENCHMARK(BM_PlainWriteRecord)->Unit(benchmark::kMillisecond);

// The first save: no slot file yet; the screen's open lays out the identity and 200 empty records, then
// the slot is written.
void BM_FirstSave(benchmark::State& state) {
    if (!SetUpGame()) return state.SkipWithError("no game");
    RenderSceneThumbnail(&g_ThumbnailSize);
    for (auto _ : state) {
        state.PauseTiming();
        CloseSaveFile();
        unlink("SAVE/SaveData.SAV");
        ReadyForCommand();
        state.ResumeTiming();
        if (OpenSaveFile(1, 0) < 0 || !WriteSaveSlot(0)) {
            state.SkipWithError("the first save failed");
            break;
        }
        CloseSaveFile();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (sizeof IDENTITY - 1 + 200 * RECORD)));
}
BENCHMARK(BM_FirstSave)->Unit(benchmark::kMillisecond);

void BM_PlainWriteSlotFile(benchmark::State& state) {
    std::vector<uint8_t> bytes(sizeof IDENTITY - 1 + 200 * RECORD, 0);
    for (auto _ : state) PlainWrite("plain-slots.bin", bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_PlainWriteSlotFile)->Unit(benchmark::kMillisecond);

void PrintRatio(const char* label, double rate, double plainRate) {
    if (rate <= 0 || plainRate <= 0) return;
    std::printf("%s: %.0f MB/s against a plain write's %.0f MB/s (1/%.1f)\n", label, rate / 1e6,
                plainRate / 1e6, plainRate / rate);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("YOMITE_BACKEND", "headless", 0);
    plat::InitPlatform();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    double record = reporter.Rate("BM_PlainWriteRecord");
    PrintRatio("quick save", reporter.Rate("BM_QuickSave"), record);
    PrintRatio("quick load", reporter.Rate("BM_QuickLoad"), record);
    PrintRatio("first save", reporter.Rate("BM_FirstSave"), reporter.Rate("BM_PlainWriteSlotFile"));
    std::string load = ReadLoadAverage();
    if (!load.empty()) std::printf("load average: %s\n", load.c_str());
    std::fflush(stdout);
    delete g_game;
    return 0;
}
