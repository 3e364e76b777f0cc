#pragma once

namespace kesto {

// A database connection (KSqLite, KPsql) held by the one owner that closes it. The connection
// classes share their handles among copies and close nothing when they go, so exactly one place
// must close; holding the connection here makes that the end of the owner's scope, whichever
// way the scope is left. Not copyable: a copy would close the same handles twice.
template <typename Connection> class KOwnedConnection
{
public:
    KOwnedConnection() = default;
    ~KOwnedConnection() { connection_.close(); }
    KOwnedConnection(const KOwnedConnection&) = delete;
    KOwnedConnection& operator=(const KOwnedConnection&) = delete;

    Connection& operator*() { return connection_; }
    Connection* operator->() { return &connection_; }
    const Connection& operator*() const { return connection_; }
    const Connection* operator->() const { return &connection_; }

private:
    Connection connection_;
};

} // namespace kesto
