#pragma once

#include <KestoDb/KRecord.h>
#include <KestoDb/KTableModel.h>
#include <map>
#include <string>
#include <vector>

using Row = std::map<std::string, std::string>;
using Rows = std::vector<Row>;

// A table's records as plain maps, in order, for comparing a load against what it should hold.
inline Rows rowsOf(const kesto::KTableModel& table)
{
    Rows rows;
    kesto::KRecord record;
    Row pairs;
    for (long index = 0; table.getRecord(index, &record); ++index) {
        record.getValuesAsMap(&pairs);
        rows.push_back(pairs);
    }
    return rows;
}
