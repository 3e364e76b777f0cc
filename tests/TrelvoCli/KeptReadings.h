#pragma once

// An SQLite file of kept readings, as poll --db leaves one, for history to read back.
#include "TemporaryFolder.h"

#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/ReadingDatabase.h>
#include <gtest/gtest.h>
#include <kesto/KOwnedConnection.h>
#include <map>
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

// The rows of a query on an SQLite file, each by column name, as the file holds them.
inline std::vector<std::map<std::string, std::string>> rowsOf(const std::string& path,
                                                              const std::string& sql)
{
    kesto::KOwnedConnection<kesto::KSqLite> file;
    EXPECT_TRUE(file->open(path.c_str(), false));
    std::vector<std::map<std::string, std::string>> rows;
    std::map<std::string, std::string> row;
    EXPECT_TRUE(file->query(sql)) << file->lastErrorMessage();
    while (file->getNextResult(&row))
        rows.push_back(row);
    return rows;
}
