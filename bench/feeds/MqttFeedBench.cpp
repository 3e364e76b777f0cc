// Usage: feeds-mqtt-bench [PASSES (default 20)] [UNITS (default 10)] [SECONDS (default 10)]
// What --mqtt costs poll, against a mosquitto broker of the bench's own with a mosquitto_sub
// subscribed to every unit topic: the pass time of ovix-sim lines paced like 19200 baud with
// --mqtt and without, side by side (goal: ratio at most 1.02), and how many of the paced
// line's reports reached the subscriber; then, on a line that answers at once, the reports a
// second the line gives against those the subscriber gets. Only each unit's newest report waits
// for the client, so a line faster than the client loses older reports by design, never a
// unit's latest state.
#include "../logger/LoggerBench.h"
#include "MosquittoBroker.h"

#include <fstream>
#include <sstream>

namespace {

using namespace loggerbench;

constexpr double passGoal = 1.02;

// mosquitto on a free loopback port, taking connections, and a subscriber writing every unit
// report ("topic payload" lines) into a file.
struct Broker
{
    Broker(const BenchFolder& folder, const std::string& sub)
        : received(folder.file("received.txt"))
    {
        // prefix/station/port/unit: the reports, not the online states or the status.
        subscriber = std::make_unique<Process>(sub,
                                               std::vector<std::string>{"-h", "127.0.0.1", "-p",
                                                                        std::to_string(port), "-v",
                                                                        "-t", "bench/+/+/+"},
                                               received, folder.file("sub.err"));
        pauseUntil(after(0.5));
    }
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port) + "/bench"; }
    // The reports of one station the subscriber got.
    std::size_t reportsReceived(const std::string& station) const
    {
        std::istringstream lines(fileText(received));
        std::size_t count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line.rfind("bench/" + station + "/", 0) == 0 ? 1 : 0;
        return count;
    }

    MosquittoBroker server;
    const unsigned short port = server.port();
    std::string received;
    std::unique_ptr<Process> subscriber;
};

void runToEnd(Process& run, const std::string& err, double seconds, const char* what)
{
    if (run.exitCodeBy(after(seconds + 60), what) != 0)
        throw Failure(std::string(what) + " failed: " + fileText(err));
}

int bench(const BenchFolder& folder, int passes, int units, double seconds)
{
    const std::string mosquitto = programOnPath("mosquitto");
    const std::string sub = programOnPath("mosquitto_sub");
    if (mosquitto.empty() || sub.empty())
        throw Failure("mosquitto and mosquitto_sub must be on the PATH");
    Broker broker(folder, sub);
    std::printf("poll of ovix-sim lines of %d units (paced), %d passes, with --mqtt and "
                "without side by side; load average %.2f\n",
                units, passes, loadAverage());
    const std::vector<std::string> extras[] = {{}, {"--mqtt", broker.url()}};
    const char* names[] = {"without --mqtt", "with --mqtt"};
    std::vector<std::unique_ptr<SimulatedLine>> lines;
    std::vector<std::unique_ptr<Process>> runs;
    const auto file = [&folder](std::size_t index, const char* ending) {
        return folder.file("run" + std::to_string(index) + ending);
    };
    for (std::size_t index = 0; index < 2; ++index) {
        lines.push_back(std::make_unique<SimulatedLine>(folder, static_cast<unsigned int>(units),
                                                        static_cast<unsigned int>(index + 1)));
        std::vector<std::string> extra = {"--passes", std::to_string(passes), "--station",
                                          "paced" + std::to_string(index)};
        extra.insert(extra.end(), extras[index].begin(), extras[index].end());
        runs.push_back(startLogger(lines[index]->device(), "", "", file(index, ".csv"), extra,
                                   file(index, ".err")));
    }
    std::vector<double> passMs;
    for (std::size_t index = 0; index < 2; ++index) {
        runToEnd(*runs[index], file(index, ".err"), passes * 60.0, "poll");
        passMs.push_back(laterPassMilliseconds(shownReports(file(index, ".csv"), "", ""),
                                               static_cast<unsigned int>(units)));
    }
    const double ratio = passMs[1] / passMs[0];
    for (std::size_t index = 0; index < 2; ++index)
        std::printf("%-15s %9.1f ms a pass %7.3f\n", names[index], passMs[index],
                    passMs[index] / passMs[0]);
    std::printf("goal: pass time ratio at most %.2f: %s\n", passGoal,
                ratio <= passGoal ? "met" : "NOT met");
    pauseUntil(after(1));
    const std::size_t pacedShown = shownReports(file(1, ".csv"), "", "").size();
    const std::size_t pacedGot = broker.reportsReceived("paced1");
    std::printf("paced line: %zu reports shown, %zu reached the subscriber (ratio %.3f)\n",
                pacedShown, pacedGot,
                static_cast<double>(pacedGot) / static_cast<double>(pacedShown));

    // The fastest line there is: the simulator answers at once.
    SimulatedLine fast(folder, static_cast<unsigned int>(units), 7, false);
    const std::string csv = folder.file("fast.csv");
    const std::string err = folder.file("fast.err");
    auto run = startLogger(
        fast.device(), "", "", csv,
        {"--duration", std::to_string(seconds), "--station", "fast", "--mqtt", broker.url()}, err);
    runToEnd(*run, err, seconds, "poll on the fast line");
    pauseUntil(after(1));
    const double lineRate = static_cast<double>(shownReports(csv, "", "").size()) / seconds;
    const double published = static_cast<double>(broker.reportsReceived("fast")) / seconds;
    std::printf("unpaced line, %.0f s: the line %.0f reports/s, the subscriber got %.0f/s "
                "(ratio %.3f; below 1 where a newer report of the unit replaced one waiting, "
                "within the publisher's 10 ms look at an idle connection)\n",
                seconds, lineRate, published, published / lineRate);
    return ratio <= passGoal ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<Argument> arguments = {
        {"PASSES", 20, 3, 100000}, {"UNITS", 10, 1, 255}, {"SECONDS", 10, 1, 3600, false}};
    if (!readArguments(argc, argv, arguments))
        return 2;
    watchInterrupts();
    try {
        BenchFolder folder("trelvo-feeds-mqtt-bench");
        return bench(folder, static_cast<int>(arguments[0].value),
                     static_cast<int>(arguments[1].value), arguments[2].value);
    } catch (const Interrupted&) {
        std::fprintf(stderr, "feeds-mqtt-bench: interrupted; children and files cleaned up\n");
        return 130;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "feeds-mqtt-bench: %s\n", failure.what());
        return 1;
    }
}
