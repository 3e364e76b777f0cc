// Connecting: every wait bounded, the server's notices handed to their handler, and a failure
// told permanent or passing.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <kesto/KPsql.h>
#include <libpq-fe.h>
#include <netdb.h>
#include <poll.h>

namespace kesto {

namespace {

// A host is waited for this long when the connection string sets no connect_timeout.
constexpr int defaultSecondsPerHost = 30;

// How long libpq's connection may take: connect_timeout (libpq waits at least 2 s) for each
// host the string names.
std::chrono::seconds connectLimit(pg_conn* connection)
{
    int perHost = defaultSecondsPerHost;
    int hosts = 1;
    if (PQconninfoOption* options = PQconninfo(connection)) {
        for (const PQconninfoOption* option = options; option->keyword; ++option) {
            if (option->val == nullptr || *option->val == '\0')
                continue;
            const std::string keyword = option->keyword;
            if (keyword == "connect_timeout" && std::atoi(option->val) > 0)
                perHost = std::max(2, std::atoi(option->val));
            else if (keyword == "host" || keyword == "hostaddr")
                hosts = std::max<int>(
                    hosts,
                    1 + std::count(option->val, option->val + std::strlen(option->val), ','));
        }
        PQconninfoFree(options);
    }
    return std::chrono::seconds(perHost * hosts);
}

// The SQLSTATEs in a message of libpq's verbose form, where each of the server's errors reads
// "SEVERITY:  SQLSTATE: message".
std::vector<std::string> statesIn(const std::string& message)
{
    std::vector<std::string> states;
    for (std::size_t at = message.find(":  "); at != std::string::npos;
         at = message.find(":  ", at + 1)) {
        const std::string state = message.substr(at + 3, 5);
        if (state.size() == 5 && message.compare(at + 8, 2, ": ") == 0 &&
            std::all_of(state.begin(), state.end(),
                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }))
            states.push_back(state);
    }
    return states;
}

// The verbose message in libpq's usual form: without the SQLSTATEs and the server's source
// location.
std::string plainMessage(std::string message)
{
    for (const std::string& state : statesIn(message))
        message.erase(message.find(":  " + state + ": ") + 3, state.size() + 2);
    std::string plain;
    for (std::size_t start = 0; start < message.size();) {
        const std::size_t end = std::min(message.find('\n', start), message.size());
        if (message.compare(start, 11, "LOCATION:  ") != 0)
            plain += message.substr(start, end - start + 1);
        start = end + 1;
    }
    while (!plain.empty() && std::isspace(static_cast<unsigned char>(plain.back())))
        plain.pop_back();
    return plain;
}

// libpq gives no SQLSTATE for a connection that failed, only its message, so the failure is
// read from that: the server's refusals by the SQLSTATE of the verbose form, which no language
// changes; the client's own failures by the resolver's and the system's words for their
// errors, asked of them here so that they are in the message's language, and by libpq's
// English for option values it refuses before trying any server (trelvo-cli sets no locale,
// so libpq speaks English there; elsewhere such a failure counts as passing). A message that
// shows any sign of a passing failure (several hosts may each have failed their own way) is
// passing, so a logger keeps its readings rather than stopping.
bool isPermanentConnectFailure(const std::string& message)
{
    static const char* const permanentStates[] = {
        "28P01", // password authentication failed
        "28000", // no such role, no pg_hba.conf entry, role may not log in
        "3D000", // no such database
        "42501", // no right to connect to the database
    };
    bool permanent = false;
    bool passing = false;
    for (const std::string& state : statesIn(message)) {
        const bool refused = std::find(std::begin(permanentStates), std::end(permanentStates),
                                       state) != std::end(permanentStates);
        permanent = permanent || refused;
        passing = passing || !refused;
    }
    const auto says = [&message](const char* words) {
        return message.find(words) != std::string::npos;
    };
    permanent = permanent || says(gai_strerror(EAI_NONAME)) || says("fe_sendauth: ") ||
                message.rfind("invalid ", 0) == 0 || message.rfind("could not match ", 0) == 0;
    for (const int error : {ECONNREFUSED, ENOENT, ETIMEDOUT, EHOSTUNREACH, ENETUNREACH, ECONNRESET})
        passing = passing || says(std::strerror(error));
    passing = passing || says(gai_strerror(EAI_AGAIN));
    return permanent && !passing;
}

void receiveNotice(void* handler, const PGresult* notice)
{
    const KPsql::NoticeHandler& receive = *static_cast<const KPsql::NoticeHandler*>(handler);
    if (!receive)
        return;
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity == nullptr)
        severity = PQresultErrorField(notice, PG_DIAG_SEVERITY);
    const char* message = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
    try {
        receive(severity != nullptr ? severity : "NOTICE",
                message != nullptr ? message : PQresultErrorMessage(notice));
    } catch (...) {
        // An exception must not cross libpq's C frames; the notice is dropped instead.
    }
}

} // namespace

bool KPsql::connect(const std::string& conninfo)
{
    if (connection_ != nullptr) {
        return false; // close() first
    }
    connectError_.clear();
    connectFailurePermanent_ = false;
    if (const auto failure = readingFailure(conninfo)) {
        connectError_ = *failure;
        connectFailurePermanent_ = true;
        return false;
    }
    connection_ = PQconnectStart(conninfo.c_str());
    if (connection_ == nullptr) {
        connectError_ = "out of memory";
        return false;
    }
    // Only the verbose form of the server's refusal carries its SQLSTATE.
    PQsetErrorVerbosity(connection_, PQERRORS_VERBOSE);
    PQsetNoticeReceiver(connection_, &receiveNotice, noticeHandler_.get());
    if (!completeConnection()) {
        PQfinish(connection_);
        connection_ = nullptr;
        return false;
    }
    PQsetErrorVerbosity(connection_, PQERRORS_DEFAULT);
    // Statements wait for the server in awaitSocket(), never inside libpq.
    PQsetnonblocking(connection_, 1);
    return true;
}

bool KPsql::completeConnection()
{
    const std::chrono::milliseconds limit = connectLimit(connection_);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto state =
        PQstatus(connection_) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (state == PGRES_POLLING_READING || state == PGRES_POLLING_WRITING) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            connectError_ = noAnswerWithin(limit);
            return false;
        }
        pollfd socket{PQsocket(connection_),
                      static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (socket.fd >= 0 &&
            ::poll(&socket, 1, static_cast<int>(std::min<long long>(left, INT_MAX))) <= 0)
            continue;
        state = PQconnectPoll(connection_);
    }
    if (state == PGRES_POLLING_OK)
        return true;
    const std::string message = PQerrorMessage(connection_);
    connectFailurePermanent_ = isPermanentConnectFailure(message);
    connectError_ = plainMessage(message);
    return false;
}

void KPsql::setNoticeHandler(NoticeHandler handler)
{
    *noticeHandler_ = std::move(handler);
}

std::string KPsql::noAnswerWithin(std::chrono::milliseconds limit)
{
    const long long tenths = (limit.count() + 50) / 100;
    return "the server did not answer within " + std::to_string(tenths / 10) +
           (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " s";
}

} // namespace kesto
