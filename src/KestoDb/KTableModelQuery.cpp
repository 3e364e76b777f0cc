// Loading a table from the attached PostgreSQL connection.
#include <KestoDb/KTableModel.h>
#include <KestoDb/detail/KParallelBuild.h>
#include <KestoDb/detail/KQueryFailure.h>
#include <KestoDb/detail/KRecordLayout.h>
#include <kesto/KPsql.h>
#include <map>
#include <utility>

namespace kesto {

namespace {

std::vector<std::string> columnNamesOf(KPsql& dbms)
{
    std::vector<std::string> names;
    const int columns = dbms.columnCount();
    for (int column = 0; column < columns; ++column) {
        std::string name;
        dbms.getColumnName(&name, column);
        names.push_back(name);
    }
    return names;
}

// Of a text of several statements the last one's rows stay.
bool loadByRow(KPsql& dbms, const std::string& sql, std::vector<KRecord>& records,
               std::vector<std::string>& columnNames)
{
    if (!dbms.queryByRow(sql)) {
        return false;
    }
    records.clear();
    columnNames = columnNamesOf(dbms);
    KRecordLayout layout(columnNames);
    for (;;) {
        for (long row = 0; row < dbms.rowCount(); ++row) {
            records.push_back(
                layout.build([&](int column) { return dbms.fieldText(row, column); }));
        }
        switch (dbms.nextRow()) {
        case KPsql::RowFetch::Row:
            break;
        case KPsql::RowFetch::NextStatement:
            records.clear();
            columnNames = columnNamesOf(dbms);
            layout = KRecordLayout(columnNames);
            break;
        case KPsql::RowFetch::End:
            dbms.clearResults();
            return true;
        case KPsql::RowFetch::Failed:
            dbms.clearResults();
            return false;
        }
    }
}

// As on the row by row path, the table changes only once the statement has not failed at once,
// and the rows before a failure midway stay.
bool loadByCopy(KPsql& dbms, std::vector<std::string> names, std::vector<KRecord>& records,
                std::vector<std::string>& columnNames)
{
    std::string_view line;
    KPsql::CopyFetch fetch = dbms.nextCopyLine(&line);
    if (fetch == KPsql::CopyFetch::Failed) {
        return false;
    }
    records.clear();
    columnNames = std::move(names);
    const KRecordLayout layout(columnNames);
    const std::size_t columns = columnNames.size();
    KParallelBuild build(records, [&](const KRowBatch& batch, std::vector<KRecord>& out) {
        std::vector<std::string_view> fields(columns);
        std::string scratch;
        for (std::size_t row = 0; row < batch.size(); ++row) {
            KPsql::splitCopyRow(batch.piece(row), fields);
            out.push_back(layout.build([&](int column) {
                return std::string(KPsql::copyValue(fields[column], scratch));
            }));
        }
    });
    build.load([&](KRowBatch& batch) {
        for (; fetch == KPsql::CopyFetch::Line; fetch = dbms.nextCopyLine(&line)) {
            if (batch.size() == batchRows) {
                return true;
            }
            batch.add(line);
        }
        return false;
    });
    return fetch == KPsql::CopyFetch::End;
}

} // namespace

// A lone SELECT comes through COPY, read by a thread of its own while this one builds; anything
// else, or a SELECT that COPY refuses, streams in row by row. Either way the whole result is never
// held beside the table.
bool KTableModel::query(const std::string& sql)
{
    if (dbms_ == nullptr) {
        return false;
    }
    try {
        if (auto names = dbms_->describeSelect(sql); names && dbms_->copySelect(sql)) {
            return loadByCopy(*dbms_, std::move(*names), records_, columnNames_);
        }
        return loadByRow(*dbms_, sql, records_, columnNames_);
    } catch (...) {
        KQueryFailure::traceCurrent("KTableModel::query");
        dbms_->clearResults();
        return false;
    }
}

bool KTableModel::query(char* sql)
{
    return sql != nullptr && query(std::string(sql));
}

bool KTableModel::loadResultSet()
{
    if (dbms_ == nullptr) {
        return false;
    }
    records_.clear();
    for (long index = 0; index < dbms_->rowCount(); ++index) {
        std::map<std::string, std::string> row;
        if (dbms_->getRow(&row, index)) {
            records_.push_back(KRecord(std::move(row)));
        }
    }
    return true;
}

} // namespace kesto
