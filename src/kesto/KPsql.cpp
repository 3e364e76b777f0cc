/*
 * Runs every statement through libpq's asynchronous calls so that each wait for the server can be
 * bounded. Each entry point clears the held result, starts the clock, sends with a PQsend call,
 * and then waits through flushed(), nextResult() and nextCopyData(), all of which go through
 * awaitSocket(). When the deadline passes, giveUp() cancels on a detached thread, closes the
 * connection and records why; callers then find connection_ null. hold() keeps a successful result
 * in result_ or records the failure. queryByRow() and nextRow() hand rows over one at a time, and
 * streaming_ marks a statement whose remaining results clearResults() must cancel and drain.
 */
#include <algorithm>
#include <cerrno>
#include <climits>
#include <kesto/KPsql.h>
#include <libpq-fe.h>
#include <poll.h>
#include <thread>

namespace kesto {

// The handler slot exists from the start, so copies made later share it; a statement deadline of
// zero means no bound.
KPsql::KPsql()
    : connection_(nullptr), result_(nullptr), streaming_(false), copying_(false),
      copyLine_(nullptr), connectFailurePermanent_(false), statementDeadline_(0),
      noticeHandler_(std::make_shared<NoticeHandler>())
{}
// A member-wise copy: both objects hold the same connection and result pointers and the same
// handler slot.
KPsql::KPsql(const KPsql& other) = default;
KPsql& KPsql::operator=(const KPsql& other) = default;
KPsql::~KPsql() = default;

bool KPsql::isOpen() const
{
    return connection_ != nullptr;
}

void KPsql::close()
{
    // This comes first because a streaming statement still needs the connection to be cancelled
    // and drained.
    clearResults();
    PQfinish(connection_);
    connection_ = nullptr;
}

bool KPsql::query(const std::string& sql)
{
    clearResults();
    // There is no connection after close() or giveUp(); the call fails and leaves the last error
    // as it was.
    if (connection_ == nullptr) {
        return false;
    }
    // The clock starts before the send, so sending and waiting for results share one bound.
    startClock();
    return hold(execute(PQsendQuery(connection_, sql.c_str())));
}

namespace {

// The parameters as libpq takes them; valid as long as the strings are.
std::vector<const char*> textsOf(const std::vector<std::string>& parameters)
{
    // The pointers point into the caller's strings and are used only within the same call.
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const auto& parameter : parameters) {
        values.push_back(parameter.c_str());
    }
    return values;
}

} // namespace

bool KPsql::queryWithParameters(const std::string& sql, const std::vector<std::string>& parameters)
{
    clearResults();
    if (connection_ == nullptr) {
        return false;
    }
    const std::vector<const char*> values = textsOf(parameters);
    startClock();
    // Null types let the server infer each parameter's type, null lengths and formats send every
    // parameter as text, and the final 0 asks for text results.
    return hold(execute(PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                          nullptr, values.data(), nullptr, nullptr, 0)));
}

bool KPsql::hold(pg_result* result)
{
    const ExecStatusType status = PQresultStatus(result);
    // A single row counts as success, so a streamed row can be held.
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK || status == PGRES_SINGLE_TUPLE) {
        result_ = result;
        return true;
    }
    // Without a result and a connection, a statement given up on has said why already.
    if (result != nullptr || connection_ != nullptr) {
        noteError(result);
    }
    PQclear(result);
    return false;
}

void KPsql::noteError(const pg_result* result)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    lastErrorState_ = state ? state : "";
    const char* message = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    // The server's primary message is preferred; otherwise the connection's message is used, such
    // as a send that libpq refused.
    lastErrorMessage_ = message ? message : connection_ ? PQerrorMessage(connection_) : "";
    // Trailing newlines from libpq are stripped.
    while (!lastErrorMessage_.empty() && lastErrorMessage_.back() == '\n')
        lastErrorMessage_.pop_back();
}

void KPsql::startClock()
{
    // time_point::max is what awaitSocket() reads as "wait without limit".
    deadline_ = statementDeadline_.count() > 0
                    ? std::chrono::steady_clock::now() + statementDeadline_
                    : std::chrono::steady_clock::time_point::max();
}

bool KPsql::awaitSocket(short events)
{
    pollfd socket{PQsocket(connection_), events, 0};
    for (;;) {
        int timeout = -1;
        if (deadline_ != std::chrono::steady_clock::time_point::max()) {
            // For example, with the deadline 1500 ms ahead, poll waits up to 1500 ms. If it times
            // out and returns 0, the next turn finds left <= 0 and gives up.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline_ - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                giveUp();
                return false;
            }
            // poll takes an int number of milliseconds.
            timeout = static_cast<int>(std::min<long long>(left, INT_MAX));
        }
        // A broken socket is for libpq to find and report.
        const int ready = socket.fd < 0 ? 1 : ::poll(&socket, 1, timeout);
        // EINTR goes round again with a recomputed timeout. Any other poll error returns true so
        // that libpq's next call reports it.
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            return true;
        }
    }
}

void KPsql::giveUp()
{
    // Nothing waits for the cancel's answer: a server host that went away would hold its
    // connect for the system's TCP time-out.
    if (PGcancel* cancel = PQgetCancel(connection_)) {
        std::thread([cancel] {
            char reason[256];
            PQcancel(cancel, reason, sizeof reason);
            PQfreeCancel(cancel);
        }).detach();
    }
    PQclear(result_);
    result_ = nullptr;
    PQfreemem(copyLine_);
    copyLine_ = nullptr;
    streaming_ = false;
    copying_ = false;
    PQfinish(connection_);
    connection_ = nullptr;
    lastErrorState_.clear();
    // The state is left empty because this failure belongs to the connection, not to a server
    // SQLSTATE.
    lastErrorMessage_ = noAnswerWithin(statementDeadline_);
}

bool KPsql::flushed(int accepted)
{
    // An accepted value of 0 means libpq refused the send call; its reason is in the connection's
    // message.
    if (accepted == 0) {
        noteError(nullptr);
        return false;
    }
    for (;;) {
        // PQflush returns 0 when everything is sent, 1 while data remains, and -1 on failure.
        const int pending = PQflush(connection_);
        if (pending == 0) {
            return true;
        }
        if (pending < 0) {
            noteError(nullptr);
            return false;
        }
        // The server may answer (an error) before it has read the whole statement.
        if (!awaitSocket(POLLIN | POLLOUT)) {
            return false;
        }
        PQconsumeInput(connection_);
    }
}

pg_result* KPsql::nextResult()
{
    // While PQisBusy is true, PQgetResult would block, so the loop waits and reads input first.
    while (PQisBusy(connection_)) {
        if (!awaitSocket(POLLIN)) {
            return nullptr;
        }
        if (PQconsumeInput(connection_) == 0) {
            // After the break, PQgetResult returns the result that describes the broken
            // connection.
            break; // the connection broke: the result says so
        }
    }
    return PQgetResult(connection_);
}

pg_result* KPsql::execute(int accepted)
{
    if (!flushed(accepted)) {
        return nullptr;
    }
    // As PQexec: the last result, or the first that hands over to a COPY or finds the
    // connection broken.
    pg_result* last = nullptr;
    while (pg_result* result = nextResult()) {
        // Earlier results are dropped: for "SELECT 1; SELECT 2" only the second result is
        // returned.
        PQclear(last);
        last = result;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH ||
            PQstatus(connection_) == CONNECTION_BAD) {
            break;
        }
    }
    // If giveUp() ran during a wait, any earlier result is freed so that hold() sees null and
    // keeps the deadline message.
    if (connection_ == nullptr) {
        PQclear(last);
        return nullptr;
    }
    return last;
}

int KPsql::nextCopyData(char** line)
{
    for (;;) {
        // With async set to 1 this never blocks. It returns 0 when no whole row has arrived yet,
        // -1 at the end, -2 on error, and otherwise the row's length.
        const int length = PQgetCopyData(connection_, line, 1);
        if (length != 0) {
            return length;
        }
        if (!awaitSocket(POLLIN)) {
            // -3 lies outside libpq's own codes, so callers can tell a passed deadline apart.
            return -3;
        }
        if (PQconsumeInput(connection_) == 0) {
            return -2;
        }
    }
}

bool KPsql::connectionLost() const
{
    return connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK;
}

long KPsql::rowCount()
{
    return result_ == nullptr ? 0 : PQntuples(result_);
}

int KPsql::columnCount()
{
    return result_ == nullptr ? 0 : PQnfields(result_);
}

bool KPsql::getColumnName(std::string* name, int column)
{
    if (name == nullptr || column < 0 || column >= columnCount()) {
        return false;
    }
    *name = PQfname(result_, column);
    return true;
}

bool KPsql::getRow(std::map<std::string, std::string>* row, long index)
{
    if (row == nullptr || index < 0 || index >= rowCount()) {
        return false;
    }
    row->clear();
    const int columns = PQnfields(result_);
    for (int column = 0; column < columns; ++column) {
        // emplace keeps the first of two columns with the same name, as KSqLite does.
        row->emplace(PQfname(result_, column), fieldText(index, column));
    }
    return true;
}

void KPsql::clearResults()
{
    PQclear(result_);
    result_ = nullptr;
    PQfreemem(copyLine_);
    copyLine_ = nullptr;
    // Only a streaming statement still has results on the connection; otherwise freeing the
    // pointers is enough.
    if (streaming_) {
        // Without the cancel the server would still send every remaining row to be dropped.
        if (PGcancel* cancel = PQgetCancel(connection_)) {
            // Here the cancel is awaited in place, and drainResults() then takes whatever the
            // server had already sent.
            char reason[256];
            PQcancel(cancel, reason, sizeof reason);
            PQfreeCancel(cancel);
        }
        drainResults();
    }
}

void KPsql::drainResults()
{
    // A fresh clock bounds the draining itself. If it runs out, giveUp() nulls connection_, which
    // ends both loops.
    startClock();
    if (copying_) {
        // A COPY hands over all its rows before libpq gives out its closing result.
        char* line = nullptr;
        // The loop stops at -1 (end), -2 (error) or -3 (deadline).
        while (nextCopyData(&line) > 0) {
            PQfreemem(line);
        }
        copying_ = false;
    }
    while (connection_ != nullptr) {
        pg_result* result = nextResult();
        if (result == nullptr) {
            break;
        }
        PQclear(result);
    }
    streaming_ = false;
}

bool KPsql::queryByRow(const std::string& sql)
{
    clearResults();
    if (connection_ == nullptr) {
        return false;
    }
    startClock();
    return streamSent(PQsendQuery(connection_, sql.c_str()));
}

bool KPsql::queryByRow(const std::string& sql, const std::vector<std::string>& parameters)
{
    clearResults();
    if (connection_ == nullptr) {
        return false;
    }
    const std::vector<const char*> values = textsOf(parameters);
    startClock();
    return streamSent(PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                        nullptr, values.data(), nullptr, nullptr, 0));
}

bool KPsql::streamSent(int sent)
{
    // Single-row mode is chosen before anything else happens on the connection.
    if (sent != 0) {
        // The mode must be set right after the send, before any result is read.
        PQsetSingleRowMode(connection_);
    }
    if (!flushed(sent)) {
        return false;
    }
    streaming_ = true;
    // The first result is a row, an empty PGRES_TUPLES_OK when the query has no rows, or a
    // command's result.
    if (!hold(nextResult())) {
        drainResults();
        return false;
    }
    return true;
}

KPsql::RowFetch KPsql::nextRow()
{
    if (!streaming_) {
        return RowFetch::End;
    }
    startClock();
    // A held result that is not a single row closed its statement; what follows is the next one.
    bool statementDone = PQresultStatus(result_) != PGRES_SINGLE_TUPLE;
    PQclear(result_);
    result_ = nullptr;
    pg_result* next = nextResult();
    if (!statementDone && next != nullptr && PQresultStatus(next) == PGRES_TUPLES_OK) {
        PQclear(next); // the empty result that follows a statement's last row
        next = connection_ != nullptr ? nextResult() : nullptr;
        statementDone = true;
    }
    if (connection_ == nullptr) {
        return RowFetch::Failed; // given up
    }
    if (next == nullptr) {
        // Every result has been delivered, so a later clearResults() has nothing to cancel.
        streaming_ = false;
        return RowFetch::End;
    }
    if (!hold(next)) {
        drainResults();
        return RowFetch::Failed;
    }
    return statementDone ? RowFetch::NextStatement : RowFetch::Row;
}

std::string_view KPsql::fieldText(long row, int column) const
{
    if (result_ == nullptr || row < 0 || row >= PQntuples(result_) || column < 0 ||
        column >= PQnfields(result_)) {
        return {};
    }
    // The cast cannot overflow, since row is below PQntuples, which is an int.
    const int rowIndex = static_cast<int>(row);
    // libpq gives an empty string of length 0 for NULL. The view points into result_ and lasts
    // only as long as it does.
    return {PQgetvalue(result_, rowIndex, column),
            static_cast<std::size_t>(PQgetlength(result_, rowIndex, column))};
}

bool KPsql::rowTexts(long row, std::vector<std::string_view>& texts) const
{
    texts.clear();
    if (result_ == nullptr || row < 0 || row >= PQntuples(result_)) {
        return false;
    }
    const int rowIndex = static_cast<int>(row);
    const int columns = PQnfields(result_);
    for (int column = 0; column < columns; ++column) {
        texts.emplace_back(PQgetvalue(result_, rowIndex, column),
                           static_cast<std::size_t>(PQgetlength(result_, rowIndex, column)));
    }
    return true;
}

} // namespace kesto
