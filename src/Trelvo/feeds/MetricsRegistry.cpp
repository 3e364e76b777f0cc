/*
 * Collects what the lines report into one MetricsSnapshot under a mutex and formats a copy of it
 * as Prometheus text. The event methods find or create the line by port and the unit by its
 * 1-based number, turn the link's running counts into totals that only grow, and track how many
 * passes each unit stayed silent. snapshot copies the state and stamps the time under the lock;
 * render takes no lock and reads only that copy. A unit appears on the page once it has been
 * heard, and a line's search gauges appear once it has been searched or told up or down.
 */
#include <Trelvo/feeds/MetricsRegistry.h>
#include <Trelvo/feeds/MetricsText.h>
#include <Trelvo/readings/ReadingFields.h>
#include <algorithm>
#include <cctype>

namespace trelvo {

namespace {

using Unit = MetricsSnapshot::Unit;

// Adds what a link count grew by; a count lower than before started again at a search.
void addNew(unsigned long long& total, unsigned int before, unsigned int now)
{
    // Example: before 5, now 8 adds 3; before 5, now 2 adds 2, the count being taken as restarted
    // from zero.
    total += now >= before ? now - before : now;
}

// Folds a link's counts into the unit's totals, then keeps the link as the base for the next
// difference; heard makes the unit a row of the page.
void follow(Unit& unit, const UnitLink& link)
{
    addNew(unit.answers, unit.link.answers, link.answers);
    addNew(unit.retries, unit.link.retries, link.retries);
    addNew(unit.timeOuts, unit.link.timeOuts, link.timeOuts);
    unit.link = link;
    unit.online = link.online;
    // The later of the two times is kept, so an older lastSeen in the link never moves the unit
    // back.
    if (link.lastSeen && (!unit.lastSeen || *link.lastSeen > *unit.lastSeen))
        unit.lastSeen = link.lastSeen;
    unit.heard = true;
}

// Units found by the last search and how many of them answered their last request; a line
// whose units all stayed silent silentPassesForDown times in a row is down.
struct LineAnswers
{
    unsigned int answering = 0;
    bool allSilentLong = false;
};

LineAnswers answersOf(const MetricsSnapshot::Line& line)
{
    LineAnswers answers;
    // Silence counts for the line only if as many units are tracked as the search found: with 3
    // found and only 2 tracked, allSilentLong stays false.
    answers.allSilentLong = !line.units.empty() && line.units.size() >= line.unitsFound;
    for (const Unit& unit : line.units) {
        if (unit.online)
            ++answers.answering;
        if (unit.silentInARow < MetricsSnapshot::silentPassesForDown)
            answers.allSilentLong = false;
    }
    return answers;
}

// One gauge per configuration field of a report, named after it, so that the page holds what
// the CSV and the JSON hold; a time in microseconds is given in Prometheus' base unit, seconds:
// pulseLengthUs is trelvo_unit_pulse_length_seconds.
struct RegisterFamily
{
    std::string name;
    std::string help;
    const ReadingFields::Field* field;
    double factor;
};

std::vector<RegisterFamily> makeRegisterFamilies()
{
    std::vector<RegisterFamily> families;
    for (const ReadingFields::Field& field : ReadingFields::all()) {
        if (field.role != ReadingFields::Role::Configuration)
            continue;
        std::string name = "trelvo_unit_";
        // Each capital letter becomes '_' and its lower case, so pulseLengthUs becomes
        // trelvo_unit_pulse_length_us.
        for (const char* c = field.name; *c != '\0'; ++c)
            if (std::isupper(static_cast<unsigned char>(*c)))
                name += std::string("_") + static_cast<char>(std::tolower(*c));
            else
                name += *c;
        std::string help = std::string(field.label) + ", a configuration register of the unit";
        double factor = 1;
        if (field.unit == ReadingFields::Unit::Microseconds) {
            // For pulseLengthUs the last three characters are _us, replaced by _seconds, and each
            // value is scaled by 1e-6.
            name.replace(name.size() - 3, 3, "_seconds");
            help += ", in seconds";
            factor = 1e-6;
        }
        families.push_back({name, help + ".", &field, factor});
    }
    return families;
}

const std::vector<RegisterFamily>& registerFamilies()
{
    // Built once on first use, the initialization of a function-local static being thread-safe;
    // every later scrape reuses the same list.
    static const std::vector<RegisterFamily> families = makeRegisterFamilies();
    return families;
}

struct SensorFamily
{
    const char* name;
    const char* help;
    // A pointer to member, so one loop writes both the last values and the averages.
    std::array<int, 4> Unit::*values;
};

const SensorFamily sensorFamilies[] = {
    {"trelvo_unit_sensor", "The last value of each sensor of the unit.", &Unit::sensors},
    {"trelvo_unit_sensor_average", "The unit's own average of each sensor.", &Unit::averages},
};

struct CounterFamily
{
    const char* name;
    const char* help;
    unsigned long long Unit::*total;
};

const CounterFamily unitCounters[] = {
    {"trelvo_unit_answers_total", "Requests the unit answered.", &Unit::answers},
    {"trelvo_unit_retries_total", "Requests sent to the unit again after a lost answer.",
     &Unit::retries},
    {"trelvo_unit_timeouts_total", "Exchanges with the unit that failed after all retries.",
     &Unit::timeOuts},
};

// Indexed by sensor number, 0 to 3, matching the four values of each array.
const char* const sensorLabels[] = {"sensor=\"0\"", "sensor=\"1\"", "sensor=\"2\"", "sensor=\"3\""};

// Labels of every unit, made once per scrape: station, port and unit.
struct UnitRow
{
    const Unit* unit;
    std::string labels;
};

} // namespace

MetricsRegistry::MetricsRegistry(std::string station)
{
    state_.station = std::move(station);
}

MetricsSnapshot::Line& MetricsRegistry::line(const std::string& port)
{
    // Lines are found by linear search and kept in order of first mention, which is the order they
    // take on the page.
    const auto found = std::find_if(state_.lines.begin(), state_.lines.end(),
                                    [&port](const auto& line) { return line.port == port; });
    if (found != state_.lines.end())
        return *found;
    state_.lines.emplace_back().port = port;
    return state_.lines.back();
}

MetricsSnapshot::Unit& MetricsRegistry::unit(const std::string& port, unsigned int unit)
{
    auto& units = line(port).units;
    // Units are stored at number minus one; asking for unit 5 on an empty line makes five default
    // entries, and the four not yet heard stay off the page. Callers return on unit 0 before this.
    if (units.size() < unit)
        units.resize(unit);
    return units[unit - 1];
}

void MetricsRegistry::unitReported(const UnitReading& reading)
{
    if (reading.unit == 0)
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    Unit& target = unit(reading.port, reading.unit);
    target.configuration = reading.configuration;
    target.sensors = reading.sensors;
    target.averages = reading.averages;
    target.reported = true;
    // A report ends the silent streak; lastSeen is then set to now, after follow has run.
    target.silentInARow = 0;
    follow(target, reading.link);
    target.lastSeen = std::chrono::steady_clock::now();
}

void MetricsRegistry::unitSilent(const std::string& port, unsigned int unit, const UnitLink& link)
{
    if (unit == 0)
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    Unit& target = this->unit(port, unit);
    // Each silent pass lengthens the streak that answersOf compares with silentPassesForDown.
    ++target.silentInARow;
    follow(target, link);
}

void MetricsRegistry::lineSearched(const std::string& port, unsigned int units)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    MetricsSnapshot::Line& searched = line(port);
    searched.searched = true;
    searched.unitsFound = units;
    // Units the search no longer found leave the page.
    if (searched.units.size() > units)
        searched.units.resize(units);
    // The units found answered the search.
    for (Unit& found : searched.units)
        found.silentInARow = 0;
}

void MetricsRegistry::passEnded(const std::string& port, std::chrono::duration<double> took)
{
    const double seconds = took.count();
    const auto& bounds = MetricsSnapshot::passBuckets;
    // lower_bound picks the first bound not below the time, so a pass exactly on a bound counts in
    // that bucket, as Prometheus le buckets expect; a time above every bound gets index
    // bounds.size(), so passesPerBucket needs one slot more than passBuckets. With bounds 0.1, 0.5
    // and 1, a 0.5 s pass lands in bucket 1.
    const auto bucket = static_cast<std::size_t>(
        std::lower_bound(bounds.begin(), bounds.end(), seconds) - bounds.begin());
    const std::lock_guard<std::mutex> lock(mutex_);
    MetricsSnapshot::Line& passed = line(port);
    ++passed.passes;
    ++passed.passesPerBucket[bucket];
    passed.passSeconds += seconds;
}

void MetricsRegistry::lineUp(const std::string& port, bool up)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    MetricsSnapshot::Line& told = line(port);
    // Being told up or down counts as searched, so the line gauges show from then on.
    told.searched = true;
    told.up = up;
}

void MetricsRegistry::storeState(const StoreState& state)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The whole store state is replaced, its optional parts included.
    state_.store = state;
}

bool MetricsRegistry::ending(std::chrono::steady_clock::time_point /*deadline*/)
{
    // The registry has nothing to finish, so it always reports done.
    return true;
}

MetricsSnapshot MetricsRegistry::snapshot() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    MetricsSnapshot copy = state_;
    // Taken under the lock, so that no unit was seen after it and no age is below zero.
    copy.taken = std::chrono::steady_clock::now();
    return copy;
}

std::string MetricsRegistry::render(const MetricsSnapshot& snapshot)
{
    const std::string station = MetricsText::label("station", snapshot.station);
    std::vector<std::pair<const MetricsSnapshot::Line*, std::string>> lines;
    std::vector<UnitRow> units;
    for (const MetricsSnapshot::Line& line : snapshot.lines) {
        const std::string port = station + "," + MetricsText::label("port", line.port);
        lines.emplace_back(&line, port);
        for (std::size_t index = 0; index < line.units.size(); ++index)
            if (line.units[index].heard)
                units.push_back(
                    {&line.units[index], port + ",unit=\"" + std::to_string(index + 1) + "\""});
    }
    // A unit has a sample per sensor value and average, per register and per link figure, each
    // of its labels and a name and value; a string grown in steps would be copied a dozen times.
    const std::size_t samplesPerUnit = 8 + registerFamilies().size() + 5;
    // 8 is the four sensor values and four averages, 5 is online, last seen and the three
    // counters; 16384 bytes cover headers, lines and store, and each sample adds its labels plus
    // about 48 bytes. With 6 registers and 40 bytes of labels a unit adds 19 × 88 = 1672 bytes.
    std::size_t bytes = 16384;
    for (const UnitRow& row : units)
        bytes += samplesPerUnit * (row.labels.size() + 48);
    MetricsText text;
    text.reserve(bytes);

    for (const SensorFamily& family : sensorFamilies) {
        text.family(family.name, "gauge", family.help);
        // Only units that have reported carry sensor values; a unit heard only through silent
        // passes has none.
        for (const UnitRow& row : units)
            if (row.unit->reported)
                for (std::size_t sensor = 0; sensor < 4; ++sensor)
                    text.sample(family.name, {row.labels, sensorLabels[sensor]},
                                static_cast<double>((row.unit->*family.values)[sensor]));
    }
    for (const RegisterFamily& family : registerFamilies()) {
        text.family(family.name, "gauge", family.help);
        // The reading serves only to carry a configuration the field can read its number from;
        // each row overwrites it before sampling.
        UnitReading registers;
        for (const UnitRow& row : units)
            if (row.unit->reported) {
                registers.configuration = row.unit->configuration;
                text.sample(family.name, {row.labels},
                            static_cast<double>(family.field->number(registers)) * family.factor);
            }
    }
    text.family("trelvo_unit_online", "gauge",
                "1 when the unit answered its last request, 0 when it did not.");
    // Every heard unit gets an online sample, whether it has reported or not.
    for (const UnitRow& row : units)
        text.sample("trelvo_unit_online", {row.labels}, row.unit->online ? 1ull : 0ull);
    text.family("trelvo_unit_last_seen_age_seconds", "gauge",
                "Seconds since the unit last answered.");
    // A unit never seen answering has no age sample rather than a false one.
    for (const UnitRow& row : units)
        if (row.unit->lastSeen)
            text.sample(
                "trelvo_unit_last_seen_age_seconds", {row.labels},
                std::chrono::duration<double>(snapshot.taken - *row.unit->lastSeen).count());
    for (const CounterFamily& family : unitCounters) {
        text.family(family.name, "counter", family.help);
        for (const UnitRow& row : units)
            text.sample(family.name, {row.labels}, row.unit->*family.total);
    }

    text.family("trelvo_line_up", "gauge",
                "1 when the line's last search found units, 0 when it went unanswered, the "
                "device is gone, or every unit stayed silent 3 passes in a row.");
    // Only lines searched or told up or down; 1 needs the line up and not every unit silent for
    // silentPassesForDown passes.
    for (const auto& [line, labels] : lines)
        if (line->searched)
            text.sample("trelvo_line_up", {labels},
                        line->up && !answersOf(*line).allSilentLong ? 1ull : 0ull);
    text.family("trelvo_line_answering_units", "gauge",
                "Units of the line that answered their last request.");
    for (const auto& [line, labels] : lines)
        if (line->searched)
            text.sample("trelvo_line_answering_units", {labels},
                        static_cast<unsigned long long>(answersOf(*line).answering));
    text.family("trelvo_line_units", "gauge", "Units the line's last search found.");
    for (const auto& [line, labels] : lines)
        if (line->searched)
            text.sample("trelvo_line_units", {labels},
                        static_cast<unsigned long long>(line->unitsFound));
    text.family("trelvo_line_passes_total", "counter", "Passes over every unit of the line.");
    // Passes and their histogram are written for every line, searched or not.
    for (const auto& [line, labels] : lines)
        text.sample("trelvo_line_passes_total", {labels}, line->passes);
    text.family("trelvo_line_pass_duration_seconds", "histogram",
                "How long a pass over every unit of the line took.");
    for (const auto& [line, labels] : lines)
        text.histogram("trelvo_line_pass_duration_seconds", {labels},
                       MetricsSnapshot::passBuckets.data(), MetricsSnapshot::passBuckets.size(),
                       line->passesPerBucket.data(), line->passSeconds);

    // The logger's own store exists only with a database to ship to.
    if (snapshot.store && snapshot.store->databaseGiven) {
        text.family("trelvo_readings_kept_total", "counter",
                    "Unit reports kept in the logger's spool for the database.");
        text.sample("trelvo_readings_kept_total", {station}, snapshot.store->kept);
        // A spool that cannot be read has no count to show, rather than a false 0.
        if (snapshot.store->waiting) {
            text.family("trelvo_spool_readings", "gauge",
                        "Readings in the spool still waiting for the database.");
            text.sample("trelvo_spool_readings", {station},
                        static_cast<unsigned long long>(*snapshot.store->waiting));
        }
        text.family("trelvo_database_up", "gauge",
                    "1 when the last writes to the database went through, 0 when they failed.");
        text.sample("trelvo_database_up", {station}, snapshot.store->databaseUp ? 1ull : 0ull);
    }
    // brokerUp is optional: with no value there is neither sample nor family header for the
    // broker.
    if (snapshot.store && snapshot.store->brokerUp) {
        text.family("trelvo_broker_up", "gauge",
                    "1 while the logger is connected to its MQTT broker, 0 while it is not.");
        text.sample("trelvo_broker_up", {station}, *snapshot.store->brokerUp ? 1ull : 0ull);
    }
    return text.take();
}

} // namespace trelvo
