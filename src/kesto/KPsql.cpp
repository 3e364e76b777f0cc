#include <cctype>
#include <kesto/KPsql.h>
#include <kesto/KStringUtil.h>
#include <libpq-fe.h>

namespace kesto {

KPsql::KPsql()
    : connection_(nullptr), result_(nullptr), streaming_(false), copying_(false), copyLine_(nullptr)
{}
KPsql::KPsql(const KPsql& other) = default;
KPsql& KPsql::operator=(const KPsql& other) = default;
KPsql::~KPsql() = default;

bool KPsql::connect(const std::string& conninfo)
{
    if (connection_ != nullptr) {
        return false; // close() first
    }
    connection_ = PQconnectdb(conninfo.c_str());
    connectError_.clear();
    if (PQstatus(connection_) != CONNECTION_OK) {
        // libpq's message may quote the string, password and all, when it cannot read it.
        connectError_ = maskedMessage(PQerrorMessage(connection_), conninfo);
        while (!connectError_.empty() &&
               std::isspace(static_cast<unsigned char>(connectError_.back())))
            connectError_.pop_back();
        PQfinish(connection_);
        connection_ = nullptr;
        return false;
    }
    return true;
}

bool KPsql::isOpen() const
{
    return connection_ != nullptr;
}

void KPsql::close()
{
    clearResults();
    PQfinish(connection_);
    connection_ = nullptr;
}

bool KPsql::query(const std::string& sql)
{
    clearResults();
    return connection_ != nullptr && hold(PQexec(connection_, sql.c_str()));
}

namespace {

// The parameters as libpq takes them; valid as long as the strings are.
std::vector<const char*> textsOf(const std::vector<std::string>& parameters)
{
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
    return hold(PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0));
}

bool KPsql::hold(pg_result* result)
{
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK || status == PGRES_SINGLE_TUPLE) {
        result_ = result;
        return true;
    }
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    lastErrorState_ = state ? state : "";
    const char* message = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    lastErrorMessage_ = message ? message : connection_ ? PQerrorMessage(connection_) : "";
    while (!lastErrorMessage_.empty() && lastErrorMessage_.back() == '\n')
        lastErrorMessage_.pop_back();
    PQclear(result);
    return false;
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
    if (streaming_) {
        // Without the cancel the server would still send every remaining row to be dropped.
        if (PGcancel* cancel = PQgetCancel(connection_)) {
            char reason[256];
            PQcancel(cancel, reason, sizeof reason);
            PQfreeCancel(cancel);
        }
        drainResults();
    }
}

void KPsql::drainResults()
{
    if (copying_) {
        // A COPY hands over all its rows before libpq gives out its closing result.
        char* line = nullptr;
        while (PQgetCopyData(connection_, &line, 0) > 0) {
            PQfreemem(line);
        }
        copying_ = false;
    }
    while (pg_result* result = PQgetResult(connection_)) {
        PQclear(result);
    }
    streaming_ = false;
}

bool KPsql::queryByRow(const std::string& sql)
{
    clearResults();
    return connection_ != nullptr && streamSent(PQsendQuery(connection_, sql.c_str()));
}

bool KPsql::queryByRow(const std::string& sql, const std::vector<std::string>& parameters)
{
    clearResults();
    if (connection_ == nullptr) {
        return false;
    }
    const std::vector<const char*> values = textsOf(parameters);
    return streamSent(PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                        nullptr, values.data(), nullptr, nullptr, 0));
}

bool KPsql::streamSent(int sent)
{
    if (sent == 0) {
        return false;
    }
    PQsetSingleRowMode(connection_);
    streaming_ = true;
    if (!hold(PQgetResult(connection_))) {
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
    // A held result that is not a single row closed its statement; what follows is the next one.
    bool statementDone = PQresultStatus(result_) != PGRES_SINGLE_TUPLE;
    PQclear(result_);
    result_ = nullptr;
    pg_result* next = PQgetResult(connection_);
    if (!statementDone && next != nullptr && PQresultStatus(next) == PGRES_TUPLES_OK) {
        PQclear(next); // the empty result that follows a statement's last row
        next = PQgetResult(connection_);
        statementDone = true;
    }
    if (next == nullptr) {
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
    const int rowIndex = static_cast<int>(row);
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
