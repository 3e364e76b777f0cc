#pragma once

#include <functional>
#include <string>

namespace trelvo {

// One transaction on a connection: begun on construction, rolled back on destruction unless
// commit() succeeded, so that no early return leaves a transaction open.
class SqlTransaction
{
public:
    // run executes one statement and tells whether it succeeded; begin is the statement that
    // starts the transaction (SQLite's "BEGIN IMMEDIATE" takes the write lock at once).
    explicit SqlTransaction(std::function<bool(const std::string&)> run,
                            const std::string& begin = "BEGIN");
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    // False when BEGIN failed; nothing is then to be written.
    bool begun() const { return open_; }
    // True once the database has committed; on failure the transaction is rolled back.
    bool commit();

private:
    std::function<bool(const std::string&)> run_;
    bool open_;
};

} // namespace trelvo
