/*
 * Builds a line of simulated units on a pseudo-terminal and gives the program under test a private
 * data folder through TRELVO_DATA_DIR. The constructor fills the model with the faults, opens the
 * device, creates the folder, sets the variable and only then starts serving, so nothing is
 * answered before the test can reach it. The destructor undoes these steps in reverse. The
 * variable is set for the whole process, so a second SimulatedLine replaces the first one's
 * folder, and whichever is destroyed first clears it for both.
 */
#include "SimulatedLine.h"

#include <cstdlib>
#include <filesystem>
#include <kesto/KPortName.h>
#include <sqlite3.h>
#include <stdexcept>

SimulatedLine::SimulatedLine(unsigned int units, const ovixsim::Faults& faults, bool paced)
    : model_(units, 7), simulator_(model_)
{
    // Set before start(), so the serving thread never sees the model without its faults.
    model_.faults() = faults;
    device_ = simulator_.devicePath();
    if (device_.empty())
        throw std::runtime_error("no pseudo-terminal for the simulator");
    // mkdtemp overwrites the XXXXXX in this buffer with the folder's real name, which is why the
    // name is kept in a writable string.
    std::string pattern = std::filesystem::temp_directory_path() / "trelvo-cli-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a data folder");
    dataFolder_ = pattern;
    ::setenv("TRELVO_DATA_DIR", dataFolder_.c_str(), 1);
    simulator_.setPacing(paced);
    simulator_.start();
}

SimulatedLine::~SimulatedLine()
{
    simulator_.stop();
    ::unsetenv("TRELVO_DATA_DIR");
    // The error_code form of remove_all keeps a failed removal from throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dataFolder_, ignored);
}

ovixsim::DeviceModel& SimulatedLine::stoppedModel()
{
    // Once serving has stopped, no other thread touches the model, so the caller may read or
    // change it.
    simulator_.stop();
    return model_;
}

ovixsim::Faults SimulatedLine::silentAfterFirstPass(unsigned int units)
{
    constexpr std::size_t requestsPerUnit = 3 * 4;
    ovixsim::Faults faults;
    // One search request, then twelve per unit. For example, 3 units give 1 + 3 × 12 = 37 answered
    // requests before silence.
    faults.silentAfter = 1 + units * requestsPerUnit;
    return faults;
}

void SimulatedLine::addAlias(int number, const std::string& target) const
{
    const std::string alias = dataFolder_ + "/" + kesto::KPortName::aliasName(number);
    // The link is built under a temporary name and renamed over the alias. A rename on POSIX
    // replaces the old link in one step.
    std::filesystem::create_symlink(target, alias + ".new");
    std::filesystem::rename(alias + ".new", alias);
}

void SimulatedLine::storePort(const std::string& value) const
{
    sqlite3* database = nullptr;
    const std::string path = dataFolder_ + "/settings.ovix";
    // Each step runs only if the one before it succeeded. CREATE TABLE fails when the table
    // already exists, so a second call on the same folder throws. The stamp column is left NULL.
    bool stored =
        sqlite3_open(path.c_str(), &database) == SQLITE_OK &&
        sqlite3_exec(database, "CREATE TABLE basics (parameter INTEGER, stamp DATE, value TEXT);",
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    stored = stored &&
             sqlite3_prepare_v2(database, "INSERT INTO basics (parameter, value) VALUES (?1, ?2)",
                                -1, &insert, nullptr) == SQLITE_OK &&
             sqlite3_bind_text(insert, 1, "comPort", -1, SQLITE_STATIC) == SQLITE_OK &&
             sqlite3_bind_text(insert, 2, value.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
             sqlite3_step(insert) == SQLITE_DONE;
    // insert is still null when preparing was never reached, and finalizing a null statement does
    // nothing. The handle is closed even when the open failed, because sqlite3_open can still
    // allocate one.
    sqlite3_finalize(insert);
    sqlite3_close(database);
    if (!stored)
        throw std::runtime_error("cannot write " + path);
}
