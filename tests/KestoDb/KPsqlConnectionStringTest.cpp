// Connection strings as messages show them and as connect() reads them, without a server:
// both of libpq's forms, and strings libpq cannot read or would misread.
#include <gtest/gtest.h>
#include <kesto/KPsql.h>
#include <string>
#include <vector>

using kesto::KPsql;

namespace {

// The text with every place passwordPlaces() finds written over with '*'.
std::string withPasswordsBlanked(const std::string& conninfo)
{
    std::string blanked = conninfo;
    for (const auto& [offset, length] : KPsql::passwordPlaces(conninfo))
        blanked.replace(offset, length, std::string(length, '*'));
    return blanked;
}

} // namespace

TEST(KPsqlConnectionString, TellsAServerFromAFile)
{
    const std::pair<const char*, bool> cases[] = {
        {"postgresql://db/x", true},
        {"postgres://", true},
        {"host=db user=plant password=x dbname=plant", true},
        {"  dbname = plant", true},
        {"host=db passwrd=x", true}, // a server string libpq cannot read, not a file
        {"readings.sqlite", false},
        {"/var/lib/trelvo/a=b.sqlite", false},
        {"hostname=x.sqlite", false},
        {"Postgresql://db/x", false},
        {"host", false},
        {"", false},
    };
    for (const auto& [text, server] : cases)
        EXPECT_EQ(KPsql::namesServer(text), server) << text;
}

// The password field alone is masked: the same text elsewhere (the user, the database) stays.
// A string libpq cannot read, or would read with pieces of the password in other fields, shows
// nothing after its scheme.
TEST(KPsqlConnectionString, ShowsNoPasswordAndNothingOfAStringItCannotRead)
{
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://plant:plant@db/plant", "user=plant password=*** dbname=plant host=db"},
        {"host=db user=plant password=x dbname=plant",
         "user=plant password=*** dbname=plant host=db"},
        {"host=db password='ab cd\\'ef' dbname=x", "password=*** dbname=x host=db"},
        {"postgresql://plant:ab12%2Fcd34@db.example:5432/plant",
         "user=plant password=*** dbname=plant host=db.example port=5432"},
        // An unencoded '/' or '@' in the password, or a '?' before the user information's end:
        // libpq would read the password's pieces as host, port or database.
        {"postgresql://plant:ab12/cd34@db.example:5432/plant", "postgresql://***"},
        {"postgres://plant:ab@cd@db/plant", "postgres://***"},
        {"postgresql://db?password=ab@cd", "postgresql://***"},
        // libpq cannot read these.
        {"postgresql://u:secret@[::1/x", "postgresql://***"},
        {"postgresql://u:s%zzecret@db/x", "postgresql://***"},
        {"host=db password=secret passwrd=secret", "***"},
        {"host=db password='secret", "***"},
    };
    for (const auto& [target, shown] : cases)
        EXPECT_EQ(KPsql::maskedConnectionString(target), shown) << target;
}

// connect() refuses what it cannot read before trying any server, and says where reading
// failed without repeating any of the text after the scheme.
TEST(KPsqlConnectionString, RefusesAStringItCannotReadNamingOnlyThePlace)
{
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://plant:ab12/cd34@hostx:5432/dbx",
         "'@' at position 29 would be read as part of the host or database name: write '/', '@' "
         "and '?' in a user name or password as %2F, %40 and %3F"},
        {"postgresql://u:ab12\"cd34%zz@hostx/dbx",
         "invalid percent-encoded token: \"...\" at position 16"},
        {"postgresql://u:ab12@[::1/dbx",
         "end of string reached when looking for matching \"]\" in IPv6 host address in URI"},
        {"postgresql://u:ab12@hostx/dbx?password=cd34&ab12",
         "missing key/value separator \"=\" in URI query parameter: \"...\" at position 45"},
        {"host=hostx password=ab12 ab12",
         "missing \"=\" after \"...\" at position 26 in connection info string"},
        {"host=hostx password=ab12\"cd34 ab12\"cd34=dbx",
         "invalid connection option \"...\" at position 31"},
        {"host=hostx pass%77ord=ab12", "invalid connection option \"...\" at position 12"},
        {"host=hostx password='ab12", "unterminated quoted string in connection info string"},
    };
    for (const auto& [target, reason] : cases) {
        KPsql db;
        EXPECT_FALSE(db.connect(target)) << target;
        EXPECT_EQ(db.connectError(), reason) << target;
        EXPECT_TRUE(db.connectFailureIsPermanent()) << target;
        for (const char* piece : {"ab12", "cd34", "hostx", "dbx", "%zz", "%77"})
            EXPECT_EQ(db.connectError().find(piece), std::string::npos) << db.connectError();
    }
}

TEST(KPsqlConnectionString, FindsThePasswordWhereLibpqReadsIt)
{
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://plant:s%33cret@db/plant?password=two&user=plant",
         "postgresql://plant:********@db/plant?password=***&user=plant"},
        {"postgresql://plant@db/plant", "postgresql://plant@db/plant"},
        {"host=db password='a b\\'c' dbname=x password = two",
         "host=db password=******** dbname=x password = ***"},
        {"host=db password=plant user=plant", "host=db password=***** user=plant"},
        {"host=db passwrd=secret", "host=db passwrd=secret"}, // not read: nothing found
        {"postgresql://plant:ab/cd@db/plant", "postgresql://plant:ab/cd@db/plant"},
    };
    for (const auto& [target, blanked] : cases)
        EXPECT_EQ(withPasswordsBlanked(target), blanked) << target;
}

TEST(KPsqlConnectionString, AddsDefaultsInTheStringsOwnForm)
{
    const std::vector<std::pair<std::string, std::string>> defaults = {{"connect_timeout", "3"},
                                                                       {"application_name", "a b"}};
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://db/x", "postgresql://db/x?connect_timeout=3&application_name=a%20b"},
        {"postgresql://db/x?", "postgresql://db/x?connect_timeout=3&application_name=a%20b"},
        {"postgresql://u:p@db?connect_timeout=9",
         "postgresql://u:p@db?connect_timeout=9&application_name=a%20b"},
        {"host=db connect_timeout=9", "host=db connect_timeout=9 application_name='a b'"},
        {"", "connect_timeout=3 application_name='a b'"},
        {"host=db passwrd=x", "host=db passwrd=x"},
    };
    for (const auto& [target, completed] : cases)
        EXPECT_EQ(KPsql::withDefaults(target, defaults), completed) << target;
}
