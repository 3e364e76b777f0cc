// Reading a SELECT's rows through the COPY protocol: one message a row instead of one result a
// row, which is what single-row mode costs.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <kesto/KPsql.h>
#include <libpq-fe.h>

namespace kesto {

namespace {

// Skips white space and comments ("--" to the line end, "/* */" nested as the server nests
// them) and tells whether the first word is SELECT.
bool startsWithSelect(const std::string& sql)
{
    std::size_t at = 0;
    while (at < sql.size()) {
        if (std::isspace(static_cast<unsigned char>(sql[at]))) {
            ++at;
        } else if (sql.compare(at, 2, "--") == 0) {
            at = sql.find('\n', at);
        } else if (sql.compare(at, 2, "/*") == 0) {
            int depth = 0;
            do {
                if (sql.compare(at, 2, "/*") == 0) {
                    ++depth;
                    at += 2;
                } else if (sql.compare(at, 2, "*/") == 0) {
                    --depth;
                    at += 2;
                } else {
                    ++at;
                }
            } while (depth > 0 && at < sql.size());
        } else {
            break;
        }
    }
    if (at >= sql.size() || sql.size() - at < 6) {
        return false;
    }
    for (const char* c = "select"; *c != '\0'; ++c, ++at) {
        if (std::tolower(static_cast<unsigned char>(sql[at])) != *c) {
            return false;
        }
    }
    return at == sql.size() ||
           !(std::isalnum(static_cast<unsigned char>(sql[at])) || sql[at] == '_' || sql[at] == '$');
}

// These client encodings let a byte of a multibyte character look like a backslash, which COPY
// then leaves unescaped: its text could not be read back byte by byte.
bool copyTextIsReadable(pg_conn* connection)
{
    const char* encoding = PQparameterStatus(connection, "client_encoding");
    if (encoding == nullptr) {
        return false;
    }
    for (const char* embedding :
         {"SJIS", "SHIFT_JIS_2004", "BIG5", "GBK", "UHC", "GB18030", "JOHAB"}) {
        if (std::strcmp(encoding, embedding) == 0) {
            return false;
        }
    }
    return true;
}

} // namespace

// Only outside a transaction block: there a failed describe or COPY leaves nothing behind, so
// the statement can still run as it was given and fail or succeed exactly as it would have.
// Describing parses the text without running it, and the server prepares a lone statement
// only, so a text of several statements never gets here.
std::optional<std::vector<std::string>> KPsql::describeSelect(const std::string& sql)
{
    clearResults();
    if (connection_ == nullptr || PQtransactionStatus(connection_) != PQTRANS_IDLE ||
        !startsWithSelect(sql) || !copyTextIsReadable(connection_)) {
        return std::nullopt;
    }
    startClock();
    pg_result* prepared = execute(PQsendPrepare(connection_, "", sql.c_str(), 0, nullptr));
    const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
    PQclear(prepared);
    if (!ok || connection_ == nullptr) {
        return std::nullopt;
    }
    pg_result* description = execute(PQsendDescribePrepared(connection_, ""));
    std::optional<std::vector<std::string>> names;
    // A SELECT INTO returns no columns, and a parameter could not be bound inside COPY.
    if (PQresultStatus(description) == PGRES_COMMAND_OK && PQnparams(description) == 0 &&
        PQnfields(description) > 0) {
        names.emplace();
        for (int column = 0; column < PQnfields(description); ++column) {
            names->emplace_back(PQfname(description, column));
        }
    }
    PQclear(description);
    return names;
}

// A refusal comes before the first row, from parsing, planning or starting the statement,
// none of which changes anything; errors of the running statement arrive through
// nextCopyLine() as they would for the statement itself.
bool KPsql::copySelect(const std::string& sql)
{
    clearResults();
    if (connection_ == nullptr) {
        return false;
    }
    if (!copyTextIsReadable(connection_)) {
        lastErrorState_.clear();
        lastErrorMessage_ = "COPY text in the client encoding " +
                            std::string(PQparameterStatus(connection_, "client_encoding")) +
                            " cannot be read";
        return false;
    }
    // A closing semicolon would end the statement inside the parentheses; a semicolon at the
    // end of a text the server accepted can only be that or part of a closing comment.
    std::size_t end = sql.size();
    while (end > 0 &&
           (sql[end - 1] == ';' || std::isspace(static_cast<unsigned char>(sql[end - 1])))) {
        --end;
    }
    // The line break ends a "--" comment the text may close with.
    const std::string command = "COPY (" + sql.substr(0, end) + "\n) TO STDOUT";
    startClock();
    pg_result* started = execute(PQsendQuery(connection_, command.c_str()));
    const bool copying = PQresultStatus(started) == PGRES_COPY_OUT;
    if (!copying && connection_ != nullptr) {
        noteError(started);
    }
    PQclear(started);
    streaming_ = copying;
    copying_ = copying;
    return copying;
}

KPsql::CopyFetch KPsql::nextCopyLine(std::string_view* line)
{
    PQfreemem(copyLine_);
    copyLine_ = nullptr;
    if (!copying_ || line == nullptr) {
        return CopyFetch::End;
    }
    startClock();
    const int length = nextCopyData(&copyLine_);
    if (length > 0) {
        const bool lineEnd = copyLine_[length - 1] == '\n';
        *line = std::string_view(copyLine_, static_cast<std::size_t>(length - (lineEnd ? 1 : 0)));
        return CopyFetch::Line;
    }
    copying_ = false;
    if (connection_ == nullptr) {
        return CopyFetch::Failed; // given up
    }
    const bool done = hold(nextResult());
    drainResults();
    clearResults();
    return done ? CopyFetch::End : CopyFetch::Failed;
}

namespace {

const std::string_view copyNull = "\\N";

char unescaped(char c)
{
    switch (c) {
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    default:
        return c; // the backslash itself, and any other character it stands before
    }
}

} // namespace

void KPsql::splitCopyRow(std::string_view row, std::vector<std::string_view>& fields)
{
    std::size_t start = 0;
    for (auto& field : fields) {
        if (start > row.size()) {
            field = copyNull;
            continue;
        }
        const std::size_t end = std::min(row.find('\t', start), row.size());
        field = row.substr(start, end - start);
        start = end + 1;
    }
}

std::string_view KPsql::copyValue(std::string_view field, std::string& scratch)
{
    if (field == copyNull) {
        return {};
    }
    const std::size_t backslash = field.find('\\');
    if (backslash == std::string_view::npos) {
        return field;
    }
    scratch.assign(field.substr(0, backslash));
    for (std::size_t at = backslash; at < field.size(); ++at) {
        scratch += field[at] == '\\' && at + 1 < field.size() ? unescaped(field[++at]) : field[at];
    }
    return scratch;
}

} // namespace kesto
