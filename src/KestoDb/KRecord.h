#pragma once

#include <KestoDb/kestodb_export.h>
#include <map>
#include <string>

namespace kesto {

class KTableModel;

// One row of text values. Keys are kept in lower case, so a name reaches its value whatever its
// case; positions are places in the sorted key order, not the order in which values were set.
class KESTODB_EXPORT KRecord
{
public:
    KRecord();
    // Takes the pairs over without copying them. Keys not yet in lower case are lower-cased; of
    // two names equal but for case the later in the map's order wins, as when set one by one.
    explicit KRecord(std::map<std::string, std::string> values);
    KRecord(const KRecord& other);
    KRecord(KRecord&& other) noexcept;
    KRecord& operator=(const KRecord& other);
    KRecord& operator=(KRecord&& other) noexcept;
    ~KRecord();

    // The value under the name, or an empty string when there is none (or the name is null).
    std::string value(const std::string* name) const;
    // The value at sorted position index; an index of 0 or less reads the first pair.
    std::string value(int index) const;
    // Stores the value under the name; a null name or value does nothing.
    void value(const std::string* name, const std::string* value);
    // Replaces the value at an existing sorted position; never adds a key.
    void value(int index, const std::string* value);
    // Replaces the content of *out with the record's pairs.
    void getValuesAsMap(std::map<std::string, std::string>* out) const;

private:
    // The table writes its rows out by walking each map once instead of position by position.
    friend class KTableModel;

    std::map<std::string, std::string> values_;
};

} // namespace kesto
