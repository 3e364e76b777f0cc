#pragma once

#include <OvixSim/DeviceModel.h>
#include <OvixSim/PtySimulator.h>
#include <string>

// A line of simulated receiver units on a pseudo-terminal, served from a thread, and a data
// folder of the program's own (TRELVO_DATA_DIR) for port aliases and the settings file.
class SimulatedLine
{
public:
    // paced: answers at the speed of the real line instead of at once.
    explicit SimulatedLine(unsigned int units, const ovixsim::Faults& faults = {},
                           bool paced = false);
    ~SimulatedLine();
    SimulatedLine(const SimulatedLine&) = delete;
    SimulatedLine& operator=(const SimulatedLine&) = delete;

    const std::string& device() const { return device_; }
    const std::string& dataFolder() const { return dataFolder_; }
    ovixsim::PtySimulator& simulator() { return simulator_; }
    // The model once serving has stopped (it is not shared with the serving thread).
    ovixsim::DeviceModel& stoppedModel();

    // A line that answers the search and a first pass over its units (four configuration
    // registers, four sensors and four averages each), and then falls silent.
    static ovixsim::Faults silentAfterFirstPass(unsigned int units);

    // The alias comN in the data folder, pointing at target; an alias there before is replaced
    // in one step, so that no look-up meanwhile finds none and takes the fallback device.
    void addAlias(int number, const std::string& target) const;
    // A settings file as the window program writes it, its comPort row holding value.
    void storePort(const std::string& value) const;

private:
    ovixsim::DeviceModel model_;
    ovixsim::PtySimulator simulator_;
    std::string device_;
    std::string dataFolder_;
};
