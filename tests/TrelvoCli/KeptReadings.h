#pragma once

// An SQLite file of kept readings, as poll --db leaves one, for history to read back.
#include "TemporaryFolder.h"

#include <Trelvo/readings/ReadingDatabase.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

inline std::string keptReadingsFile(const TemporaryFolder& folder,
                                    const std::vector<trelvo::UnitReading>& readings)
{
    const std::string path = folder.file("plant.sqlite");
    trelvo::ReadingDatabase database;
    std::string error;
    EXPECT_TRUE(database.open(path, true, error)) << error;
    EXPECT_TRUE(database.write(readings));
    return path;
}
