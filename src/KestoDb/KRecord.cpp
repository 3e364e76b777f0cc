/*
 * Stores a row's values in a map keyed by lower-cased names. Every read or write by name lowers
 * the name first. Access by position walks the map's sorted order with pairAt, so adding a key
 * that sorts earlier shifts the positions of the keys after it.
 */
#include <KestoDb/KRecord.h>
#include <algorithm>
#include <iterator>
#include <kesto/KStringUtil.h>
#include <utility>

namespace kesto {

namespace {

// Steps from the first pair towards position index, stopping at the end once it is reached.
template <typename Map> auto pairAt(Map& values, int index)
{
    auto it = values.begin();
    // A negative index takes no steps and gives the first pair; an index at or past the size gives
    // end.
    for (int step = 0; step < index && it != values.end(); ++step) {
        ++it;
    }
    return it;
}

bool isLowerCase(const std::string& name)
{
    // Only the ASCII letters A to Z count as upper case.
    return std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

} // namespace

KRecord::KRecord() = default;

KRecord::KRecord(std::map<std::string, std::string> values) : values_(std::move(values))
{
    // When every key is already lower case, the moved-in map is kept as it is.
    if (std::all_of(values_.begin(), values_.end(),
                    [](const auto& pair) { return isLowerCase(pair.first); })) {
        return;
    }
    // With given holding "A"=1 and "a"=2, "A" sorts first, so "a" is handled last and the record
    // keeps "a"=2.
    std::map<std::string, std::string> given = std::move(values_);
    values_.clear();
    for (auto& [name, value] : given) {
        values_.insert_or_assign(KStringUtil::toLower(name), std::move(value));
    }
}

KRecord::KRecord(const KRecord& other) = default;
KRecord::KRecord(KRecord&& other) noexcept = default;
KRecord& KRecord::operator=(const KRecord& other) = default;
KRecord& KRecord::operator=(KRecord&& other) noexcept = default;
KRecord::~KRecord() = default;

std::string KRecord::value(const std::string* name) const
{
    if (name == nullptr) {
        return std::string();
    }
    const auto it = values_.find(KStringUtil::toLower(*name));
    return it == values_.end() ? std::string() : it->second;
}

std::string KRecord::value(int index) const
{
    const auto it = pairAt(values_, index);
    return it == values_.end() ? std::string() : it->second;
}

void KRecord::value(const std::string* name, const std::string* value)
{
    if (name == nullptr || value == nullptr) {
        return;
    }
    values_[KStringUtil::toLower(*name)] = *value;
}

void KRecord::value(int index, const std::string* value)
{
    // After the cast a negative index becomes a very large number and is rejected, unlike the read
    // by index, which gives the first pair for it.
    if (value == nullptr || static_cast<unsigned int>(index) >= values_.size()) {
        return;
    }
    // The index is known to be below the size here, so pairAt cannot return end.
    pairAt(values_, index)->second = *value;
}

void KRecord::getValuesAsMap(std::map<std::string, std::string>* out) const
{
    // Copying the map onto itself is skipped.
    if (out == nullptr || out == &values_) {
        return;
    }
    *out = values_;
}

} // namespace kesto
