#pragma once

#include <KestoDb/KRecord.h>
#include <KestoDb/kestodb_export.h>
#include <string>
#include <vector>

namespace kesto {

class KPsql;
class KSqLite;

// An in-memory table: rows of KRecord, the column names of the last loaded result and an
// optional PostgreSQL connection to load from. The table never owns the connection.
class KESTODB_EXPORT KTableModel
{
public:
    KTableModel();
    KTableModel(const KTableModel& other);
    KTableModel(KTableModel&& other) noexcept;
    KTableModel& operator=(const KTableModel& other);
    KTableModel& operator=(KTableModel&& other) noexcept;
    ~KTableModel();

    // Appends a copy; the record may itself be a row of this table. Null does nothing.
    void addRecord(KRecord* record);
    // Appends the record itself, moved in rather than copied.
    void addRecord(KRecord&& record);
    // Inserts a copy before row index when index is below rowCount() - 1, else appends it.
    void insertRecord(long index, KRecord* record);
    void deleteRecord(long index);
    // Removes rows first to last - 1; last must be below rowCount(), so the last row stays.
    void deleteRecord(long first, long last);
    bool getRecord(long index, KRecord* out) const;
    bool setRecord(long index, KRecord* record);
    // Positioned at the first row; bound it with rowCount(). Any change invalidates it.
    std::vector<KRecord>::iterator getIterator();
    // Removes the rows; the column names and the connection stay.
    void clear();
    long rowCount() const;
    int colCount() const;
    void attachDbms(KPsql* dbms);
    bool getDbms(KPsql** out);

    // Runs sql on the attached connection and replaces rows and column names with its result.
    bool query(const std::string& sql);
    bool query(char* sql);
    // Runs one statement on the SQLite connection (the attached one plays no part) and replaces
    // rows and column names with its result, each row as getNextResult() reads it. Nothing
    // changes when it cannot be prepared or fails at once; when it fails midway the rows read
    // until then stay. False when it failed.
    bool query(KSqLite& database, const std::string& sql);
    // Replaces the rows with the result the attached connection already holds.
    bool loadResultSet();
    // Writes a header line and one line per row; numbered adds a leading row-number column.
    bool exportCsv(std::string& path, bool numbered);

private:
    std::vector<KRecord> records_;
    std::vector<std::string> columnNames_;
    KPsql* dbms_;
};

} // namespace kesto
