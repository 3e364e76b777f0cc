#pragma once

// Receiver units on a pseudo-terminal for the window tests, reachable as COM<port>.

#include "test_settings_support.h"

#include <OvixSim/DeviceModel.h>
#include <OvixSim/PtySimulator.h>
#include <QFile>
#include <QString>

// Receiver units on a pseudo-terminal, reachable as COM<port> through an alias in the data
// folder that also holds the settings naming that port.
struct SimulatedLine
{
    SimulatedLine(const QString& dataDir, unsigned int units, int port)
        : model(units), simulator(model)
    {
        simulator.setPacing(true);
        aliasOk = QFile::link(QString::fromStdString(simulator.devicePath()),
                              dataDir + "/com" + QString::number(port)) &&
                  writeSettingsFile(dataDir + "/settings.ovix", port);
    }

    ovixsim::DeviceModel model;
    ovixsim::PtySimulator simulator;
    bool aliasOk = false;
};
