/*
 * Keeps a vector of KRecord rows that the methods here append to, insert into, erase from and copy
 * out of, each index checked by inRange. They also report the column count from the stored names
 * and hold the connection pointer. Methods that take a record pointer copy the record before
 * changing the vector, so a row of this same table may be passed in.
 */
#include <KestoDb/KTableModel.h>
#include <utility>

namespace kesto {

namespace {

// Indexes are taken as unsigned, so a negative one is never in range.
bool inRange(long index, std::size_t size)
{
    // The cast turns a negative index into a huge value: with size 3, index -1 fails the test.
    return static_cast<unsigned long>(index) < size;
}

} // namespace

// No connection is attached until attachDbms.
KTableModel::KTableModel() : dbms_(nullptr)
{}
// Copies duplicate the rows and names and share the same connection pointer.
KTableModel::KTableModel(const KTableModel& other) = default;
KTableModel::KTableModel(KTableModel&& other) noexcept = default;
KTableModel& KTableModel::operator=(const KTableModel& other) = default;
KTableModel& KTableModel::operator=(KTableModel&& other) noexcept = default;
KTableModel::~KTableModel() = default;

void KTableModel::addRecord(KRecord* record)
{
    if (record == nullptr) {
        return;
    }
    KRecord copy(*record); // the record may live in records_, which push_back may move
    records_.push_back(std::move(copy));
}

void KTableModel::addRecord(KRecord&& record)
{
    records_.push_back(std::move(record));
}

// With 3 rows, index 0 or 1 inserts before that row. Index 2, a negative index or an empty table
// appends instead.
void KTableModel::insertRecord(long index, KRecord* record)
{
    if (record == nullptr) {
        return;
    }
    KRecord copy(*record);
    if (!records_.empty() && inRange(index, records_.size() - 1)) {
        records_.insert(records_.begin() + index, std::move(copy));
    } else {
        records_.push_back(std::move(copy));
    }
}

void KTableModel::deleteRecord(long index)
{
    // An out-of-range index does nothing.
    if (inRange(index, records_.size())) {
        records_.erase(records_.begin() + index);
    }
}

void KTableModel::deleteRecord(long first, long last)
{
    // With 5 rows, first 1 and last 4 erase rows 1 to 3, while last 5 is refused. An empty range
    // also does nothing.
    if (first >= last || first < 0 || !inRange(last, records_.size())) {
        return;
    }
    records_.erase(records_.begin() + first, records_.begin() + last);
}

bool KTableModel::getRecord(long index, KRecord* out) const
{
    // On false, out is left untouched.
    if (out == nullptr || !inRange(index, records_.size())) {
        return false;
    }
    *out = records_[static_cast<std::size_t>(index)];
    return true;
}

bool KTableModel::setRecord(long index, KRecord* record)
{
    if (record == nullptr || !inRange(index, records_.size())) {
        return false;
    }
    // The source is copied before assigning, so a row may be set from any row of this table.
    records_[static_cast<std::size_t>(index)] = KRecord(*record);
    return true;
}

std::vector<KRecord>::iterator KTableModel::getIterator()
{
    return records_.begin();
}

void KTableModel::clear()
{
    records_.clear();
}

long KTableModel::rowCount() const
{
    return static_cast<long>(records_.size());
}

int KTableModel::colCount() const
{
    return static_cast<int>(columnNames_.size());
}

void KTableModel::attachDbms(KPsql* dbms)
{
    dbms_ = dbms;
}

// Returns true even when no connection is attached, with null stored in out.
bool KTableModel::getDbms(KPsql** out)
{
    if (out == nullptr) {
        return false;
    }
    *out = dbms_;
    return true;
}

} // namespace kesto
