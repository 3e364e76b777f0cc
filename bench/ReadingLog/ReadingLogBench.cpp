// What keeping readings costs, side by side with what one 19200-baud line delivers: how long
// committing a report to the spool holds the polling loop (the price of durability), and how
// many reports a second the writer ships from the spool into an SQLite file and PostgreSQL.
// Usage: trelvo-bench-reading-log [postgresql://URI] [reports]
// run-reading-log-bench.sh starts a throwaway PostgreSQL cluster and passes its URI.
#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/ReadingRecorder.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace trelvo;

namespace {

// 8N1: ten bits a byte. Each register is one 16-character request and one 16-character answer;
// a unit report takes four configuration registers on the first pass, and four sensor values
// and four averages on every pass: 12 exchanges.
constexpr double baud = 19200;
constexpr double bytesPerExchange = 2 * 16;
constexpr double exchangesPerReport = 12;
constexpr double lineReportsPerSecond = baud / 10 / bytesPerExchange / exchangesPerReport;

struct Figures
{
    double reportsPerSecond = 0;
    double addMicroseconds = 0; // what keeping a report costs the polling loop
};

Receiver report(long index)
{
    Receiver receiver;
    receiver.address = static_cast<unsigned char>(index % 32 + 1);
    receiver.scale = 3;
    receiver.offset = 50;
    receiver.pulseWidth = 80;
    receiver.deadTime = 750;
    receiver.sensor0 = static_cast<int>(index % 1000);
    receiver.sensor0avg = static_cast<int>(index % 900);
    return receiver;
}

bool measure(const std::string& target, long reports, Figures& figures)
{
    ReadingRecorder recorder;
    std::string error;
    if (!recorder.open(target, "bench", {"COM3"}, error)) {
        std::fprintf(stderr, "%s: %s\n", target.c_str(), error.c_str());
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    for (long index = 0; index < reports; ++index)
        if (!recorder.record("COM3", report(index), UnitLink{}, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
    const auto added = std::chrono::steady_clock::now();
    const ReadingRecorder::Ending ending =
        recorder.finish(std::chrono::steady_clock::now() + std::chrono::minutes(10));
    if (ending.waiting > 0 || ending.permanentFailure) {
        std::fprintf(stderr, "%s: the writes failed\n", target.c_str());
        return false;
    }
    const auto written = std::chrono::steady_clock::now();
    using Seconds = std::chrono::duration<double>;
    figures.reportsPerSecond = reports / Seconds(written - added).count();
    figures.addMicroseconds = Seconds(added - start).count() * 1e6 / reports;
    return true;
}

void print(const char* name, const Figures& figures)
{
    std::printf("%-11s %12.0f reports/s  %8.0fx the line   kept in %.2f us/report (%.5f%% of "
                "the line's time per report)\n",
                name, figures.reportsPerSecond, figures.reportsPerSecond / lineReportsPerSecond,
                figures.addMicroseconds,
                figures.addMicroseconds * 1e-6 * lineReportsPerSecond * 100);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string server = argc > 1 ? argv[1] : "";
    const long reports = argc > 2 ? std::atol(argv[2]) : 50000;
    const auto folder =
        std::filesystem::temp_directory_path() / ("trelvo-bench-log-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    // The spool lives in the data folder: the bench's own, removed afterwards.
    ::setenv("TRELVO_DATA_DIR", folder.c_str(), 1);
    std::printf("%ld reports, batches of up to %zu per transaction\n", reports,
                ReadingShipper::Settings().batchSize);
    std::printf("%-11s %12.1f reports/s  (19200 baud, 8N1, 2 x 16 bytes per exchange, %g "
                "exchanges per report)\n",
                "one line", lineReportsPerSecond, exchangesPerReport);
    Figures figures;
    const bool fileDone = measure((folder / "bench.sqlite").string(), reports, figures);
    if (fileDone)
        print("SQLite", figures);
    bool serverDone = true;
    if (!server.empty() && (serverDone = measure(server, reports, figures)))
        print("PostgreSQL", figures);
    std::filesystem::remove_all(folder);
    return fileDone && serverDone ? 0 : 1;
}
