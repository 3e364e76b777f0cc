/*
 * Constructors for column formats. Every shorter form delegates to the full one, which stores the
 * record key in lower case.
 */
#include <KestoQtExtensions/KQColumnFormat.h>
#include <kesto/KStringUtil.h>
#include <utility>

// Defaults: no header text, no mask, and cells that cannot be edited.
KQColumnFormat::KQColumnFormat(int column, std::string name)
    : KQColumnFormat(column, std::move(name), std::string(), std::string(), false)
{}

KQColumnFormat::KQColumnFormat(int column, std::string name, std::string header)
    : KQColumnFormat(column, std::move(name), std::move(header), std::string(), false)
{}

KQColumnFormat::KQColumnFormat(int column, std::string name, std::string header,
                               std::string inputMask)
    : KQColumnFormat(column, std::move(name), std::move(header), std::move(inputMask), false)
{}

KQColumnFormat::KQColumnFormat(int column, std::string name, std::string header,
                               const char* inputMask)
    : KQColumnFormat(column, std::move(name), std::move(header),
                     std::string(inputMask ? inputMask : ""), false)
{}

KQColumnFormat::KQColumnFormat(int column, std::string name, std::string header, bool editable)
    : KQColumnFormat(column, std::move(name), std::move(header), std::string(), editable)
{}

KQColumnFormat::KQColumnFormat(int column, std::string name, std::string header,
                               std::string inputMask, bool editable)
    : header_(std::move(header)), inputMask_(std::move(inputMask)), editable_(editable),
      column_(column), name_(kesto::KStringUtil::toLower(name))
{}
