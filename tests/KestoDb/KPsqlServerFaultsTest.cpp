// KPsql against a server that refuses, does not answer, hangs mid-statement or speaks up: the
// cluster of the ctest fixture, a stopped backend of it, and a socket that never answers.
#include "PostgresDatabase.h"

#include <Eventually.h>
#include <SilentServer.h>
#include <TemporaryFolder.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <kesto/KPsql.h>
#include <netdb.h>
#include <string>
#include <utility>
#include <vector>

using kesto::KPsql;
using namespace std::chrono_literals;

namespace {

// The fixture's server, without a user.
std::string serverConninfo()
{
    return "host=" + conninfoValue(std::getenv("KESTODB_PG_SOCKET")) +
           " port=54329 dbname=postgres passfile=/nonexistent";
}

// Runs the statement on a connection of its own whose deadline is short; the statement sleeps
// far longer, so the deadline must end it.
void expectGivenUp(const std::function<bool(KPsql&)>& statement)
{
    KPsql db;
    ASSERT_TRUE(db.connect(testConninfo()));
    db.setStatementDeadline(300ms);
    ASSERT_TRUE(db.query("SELECT 1")) << "a statement the server answers at once";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(statement(db));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(db.lastErrorMessage(), "the server did not answer within 0.3 s");
    EXPECT_TRUE(db.connectionLost());
    EXPECT_FALSE(db.query("SELECT 1"));
}

} // namespace

TEST(KPsqlConnectFailure, TellsPermanentFromPassing)
{
    ASSERT_NE(std::getenv("KESTODB_PG_SOCKET"), nullptr) << "run through ctest";
    KPsql admin;
    ASSERT_TRUE(admin.connect(testConninfo()));
    ASSERT_TRUE(admin.query("SET client_min_messages TO warning; "
                            "DROP ROLE IF EXISTS kesto_password; "
                            "CREATE ROLE kesto_password LOGIN PASSWORD 'right'"));
    admin.close();

    const std::string server = serverConninfo();
    struct Case
    {
        const char* fault;
        std::string conninfo;
        bool permanent;
    };
    const Case cases[] = {
        {"wrong password", server + " user=kesto_password password=wrong", true},
        {"no password", server + " user=kesto_password", true},
        {"no such database", testConninfo("no_such_database"), true},
        {"no such role", server + " user=no_such_role", true},
        {"an option value libpq refuses", server + " user=kesto sslmode=sometimes", true},
        {"a string libpq cannot read", server + " user=kesto passwrd=x", true},
        {"a port where nothing listens", "host=127.0.0.1 port=1 user=kesto", false},
        {"a socket folder without a server", "host=/nonexistent port=54329 user=kesto", false},
    };
    for (const Case& fault : cases) {
        SCOPED_TRACE(fault.fault);
        KPsql db;
        EXPECT_FALSE(db.connect(fault.conninfo));
        EXPECT_FALSE(db.connectError().empty());
        EXPECT_EQ(db.connectFailureIsPermanent(), fault.permanent) << db.connectError();
    }

    KPsql db;
    EXPECT_TRUE(db.connect(server + " user=kesto_password password=right")) << db.connectError();
    EXPECT_TRUE(db.connectError().empty());
    EXPECT_FALSE(db.connectFailureIsPermanent());
    db.close();
}

// The server's refusal reads as libpq's usual message, without the SQLSTATE or the server's
// source location that only served to tell the failure.
TEST(KPsqlConnectFailure, SaysWhyInLibpqsUsualWords)
{
    KPsql db;
    EXPECT_FALSE(db.connect(testConninfo("no_such_database")));
    const std::string prefix = "connection to server on socket \"" +
                               std::string(std::getenv("KESTODB_PG_SOCKET")) +
                               "/.s.PGSQL.54329\" failed: FATAL:  ";
    EXPECT_EQ(db.connectError(), prefix + "database \"no_such_database\" does not exist");
}

TEST(KPsqlConnectFailure, AHostNameNobodyKnowsIsPermanent)
{
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo("nosuchhost.invalid", "5432", nullptr, &found);
    if (found != nullptr)
        ::freeaddrinfo(found);
    if (resolved != EAI_NONAME)
        GTEST_SKIP() << "the resolver cannot tell here: " << gai_strerror(resolved);
    KPsql db;
    EXPECT_FALSE(db.connect("host=nosuchhost.invalid user=kesto connect_timeout=5"));
    EXPECT_TRUE(db.connectFailureIsPermanent()) << db.connectError();
}

TEST(KPsqlConnectFailure, AServerThatNeverAnswersIsPassing)
{
    TemporaryFolder folder;
    SilentServer silent(folder.path(), 5433);
    KPsql db;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(db.connect("host=" + conninfoValue(folder.path()) +
                            " port=5433 user=kesto connect_timeout=2"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(db.connectError(), "the server did not answer within 2 s");
    EXPECT_FALSE(db.connectFailureIsPermanent());
}

// Warnings go to the handler, or nowhere; nothing the server says reaches stderr, not even
// when an administrator ends the connection.
TEST_F(PostgresDatabase, NoticesReachTheHandlerAndNeverStderr)
{
    std::vector<std::pair<std::string, std::string>> notices;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(db.query("DO $$ BEGIN RAISE WARNING 'dropped % units', 3; END $$"));
    db.setNoticeHandler([&notices](const std::string& severity, const std::string& message) {
        notices.emplace_back(severity, message);
    });
    EXPECT_TRUE(db.query("DO $$ BEGIN RAISE WARNING 'kept % units', 4; END $$"));
    EXPECT_TRUE(db.query("DO $$ BEGIN RAISE NOTICE 'below client_min_messages'; END $$"));

    KPsql admin;
    ASSERT_TRUE(admin.connect(testConninfo()));
    ASSERT_TRUE(db.query("SELECT pg_backend_pid()"));
    const std::string pid(db.fieldText(0, 0));
    ASSERT_TRUE(admin.queryWithParameters("SELECT pg_terminate_backend($1::int)", {pid}));
    admin.close();
    EXPECT_FALSE(db.query("SELECT 1"));
    EXPECT_TRUE(db.connectionLost());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::vector<std::pair<std::string, std::string>> expected = {{"WARNING", "kept 4 units"}};
    EXPECT_EQ(notices, expected);
}

// Every way a statement waits for the server is bounded, and the statement given up is
// cancelled on the server too.
TEST_F(PostgresDatabase, AStatementPastItsDeadlineIsGivenUpOnEveryPath)
{
    const std::string sleep = "SELECT pg_sleep(60) AS kesto_deadline_test";
    const std::pair<const char*, std::function<bool(KPsql&)>> paths[] = {
        {"query",
         [&](KPsql& server) {
             return server.query(sleep);
         }},
        {"parameters",
         [](KPsql& server) {
             return server.queryWithParameters("SELECT pg_sleep($1) AS kesto_deadline_test",
                                               {"60"});
         }},
        {"by row",
         [&](KPsql& server) {
             return server.queryByRow(sleep);
         }},
        {"describe and copy",
         [&](KPsql& server) {
             std::string_view line;
             return server.describeSelect(sleep) && server.copySelect(sleep) &&
                    server.nextCopyLine(&line) != KPsql::CopyFetch::Failed;
         }},
    };
    for (const auto& [name, statement] : paths) {
        SCOPED_TRACE(name);
        expectGivenUp(statement);
    }
    EXPECT_TRUE(eventually([this] {
        return db.query("SELECT count(*) FROM pg_stat_activity WHERE query LIKE "
                        "'%kesto_deadline_test' AND pid <> pg_backend_pid()") &&
               db.fieldText(0, 0) == "0";
    })) << "the statements given up still run on the server";
}

TEST_F(PostgresDatabase, AStoppedBackendFailsTheStatementWithinItsDeadline)
{
    KPsql probe;
    ASSERT_TRUE(probe.connect(testConninfo()));
    ASSERT_TRUE(probe.query("SELECT pg_backend_pid()"));
    const pid_t backend = std::stoi(std::string(probe.fieldText(0, 0)));
    ASSERT_EQ(::kill(backend, SIGSTOP), 0);
    struct Resume
    {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{backend};
    probe.setStatementDeadline(300ms);
    EXPECT_FALSE(probe.query("SELECT 1"));
    EXPECT_EQ(probe.lastErrorMessage(), "the server did not answer within 0.3 s");
    EXPECT_TRUE(probe.connectionLost());
}
