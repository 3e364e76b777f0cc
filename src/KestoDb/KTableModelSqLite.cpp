// Loading a table from a SQLite statement: a thread of its own steps through the rows while this
// one turns them into records.
#include <KestoDb/KSqLite.h>
#include <KestoDb/KTableModel.h>
#include <KestoDb/detail/KParallelBuild.h>
#include <KestoDb/detail/KQueryFailure.h>
#include <KestoDb/detail/KRecordLayout.h>
#include <algorithm>
#include <sqlite3.h>

namespace kesto {

bool KTableModel::query(KSqLite& database, const std::string& sql)
{
    try {
        if (!database.query(sql)) {
            return false;
        }
        sqlite3_stmt* statement = database.statement_;
        int step = sqlite3_step(statement);
        if (step != SQLITE_ROW && step != SQLITE_DONE) {
            database.clearResults();
            return false;
        }
        const int columns = sqlite3_column_count(statement);
        records_.clear();
        columnNames_.clear();
        for (int column = 0; column < columns; ++column) {
            const char* name = sqlite3_column_name(statement, column);
            columnNames_.emplace_back(name == nullptr ? "" : name);
        }
        const KRecordLayout layout(columnNames_);
        const auto fieldsPerRow = static_cast<std::size_t>(columns);
        // A statement without columns fills no batch at all.
        const std::size_t batchFields = batchRows * std::max<std::size_t>(fieldsPerRow, 1);
        // A batch holds the fields one by one, a row's fields next to each other.
        KParallelBuild build(records_, [&](const KRowBatch& batch, std::vector<KRecord>& out) {
            for (std::size_t first = 0; first < batch.size(); first += fieldsPerRow) {
                out.push_back(
                    layout.build([&](int column) { return batch.piece(first + column); }));
            }
        });
        build.load([&](KRowBatch& batch) {
            for (; step == SQLITE_ROW; step = sqlite3_step(statement)) {
                if (batch.size() == batchFields) {
                    return true;
                }
                for (int column = 0; column < columns; ++column) {
                    const auto* text =
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                    const auto length =
                        static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
                    batch.add(text == nullptr ? std::string_view()
                                              : std::string_view(text, length));
                }
            }
            return false;
        });
        database.clearResults();
        return step == SQLITE_DONE;
    } catch (...) {
        KQueryFailure::traceCurrent("KTableModel::query");
        database.clearResults();
        return false;
    }
}

} // namespace kesto
